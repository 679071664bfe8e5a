#pragma once
// What an outside program stamps into a file that differs from run to run although the drawing did
// not change: Cairo's EPS header carries the clock's date whatever SOURCE_DATE_EPOCH says,
// Ghostscript derives a PDF's /ID from the name of the file it writes (a staged name, random each
// time) and its XMP uuids and its EPS header's %%Invocation line from its command line (which
// differs with how many files one Ghostscript run converts, so with the run's workers), and an Inkscape that has opened
// other documents before numbers the IDs it gives elements without one from where it stopped. All are put right before
// the file takes its final name.

#include <QString>
#include <QtGlobal>

namespace fixedstamps {

// The "%%CreationDate:" line of an EPS header as it reads for epoch (seconds since 1970, UTC).
QByteArray eps_date_line(qint64 epoch);

// Sets the stamps of the file at path, of type ("eps", "pdf", "svg"; other types are left alone): an
// EPS header's creation date to epoch (and its %%Invocation line dropped), a PDF trailer's /ID and
// the last twelve digits of each XMP uuid to a digest of the file's other bytes (same length, so no
// offset moves), and in an SVG the IDs Inkscape made up (an element's name and a
// number, "rect38", found nowhere in source, the document it read) numbered from 1 in document order,
// with every reference to them. A file without such a stamp is left as it is. TesviraFileError when
// the file cannot be read or rewritten.
void settle(const QString &path, const QString &type, qint64 epoch, const QString &source = QString());

}  // namespace fixedstamps
