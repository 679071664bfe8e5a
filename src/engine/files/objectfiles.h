#pragma once
// The search for an object's files under the output folder, and the archives made of them.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace objectfiles {

// The stems of the objects a file with this bare name belongs to: its name without the last
// extension ("my.icon.png" -> "my.icon", "icon1" -> "icon1"; a leading "." starts no extension),
// and when that ends in "-CMYK", also the name without it ("icon1-CMYK.jpg" -> "icon1-CMYK" and
// "icon1"). None for a name that holds ".zip" anywhere.
QStringList owner_stems(const QString &file_name);

struct Found {
    QString path;    // where the file lies
    QString name;    // its bare file name
    QString member;  // its name in the object's archive: the bare name, or, when a file found earlier
                     // for the same stem holds that name already, the path relative to the root
                     // with "/" between folders ("PNG/icon1.png")
};

// Walks root once, top-down: the files of a folder in the order of their names, then each
// sub-folder the same way, in the order of their names. Links to folders are not followed (no cycles);
// links to files count as the files they name. Returns, per stem of stems, every file one of whose
// owner_stems it is, in walk order; the members of one stem's list all differ. TesviraFileError
// when a folder cannot be listed.
QHash<QString, QList<Found>> find_by_stem(const QString &root, const QSet<QString> &stems);

struct ArchiveFailure {
    QString stem;
    QString error;  // the message of the TesviraFileError that stopped the archive
};

// Writes zipdir/<stem>.zip for each stem of stems, once per stem however often it is listed, from
// what find_by_stem finds under root (one walk for all archives, before any is written: the walk
// never picks up an archive, so every archive gets what a walk of its own would give). An archive
// that cannot be written (a name too long for the folder, a full disk, a file that vanished) leaves
// any earlier archive of that name as it was, is listed in the result in stems order, and does not
// stop the others. TesviraFileError only when root cannot be walked; then no archive is written.
QList<ArchiveFailure> write_archives(const QString &root, const QString &zipdir, const QStringList &stems);

// An archive that gathers the files of several stems: an object whose files start with more than
// one name (its sizes, "icon1" and "icon1@2x").
struct ArchiveGroup {
    QString stem;       // names the archive: zipdir/<stem>.zip
    QStringList stems;  // whose files go in, in this order; stem itself only when listed
    // Files under root known to be the object's whatever their names (its platform sets, whose
    // folders name the object and whose files do not): they go in after the stems' files, each
    // under its path relative to root, those not there left out.
    QStringList files = {};
};

// As above, one archive per group; a failure names the group's stem. A file found for two stems of
// one group goes in once; a file some group lists in its files goes in that group's archive alone,
// whichever stems it has.
QList<ArchiveFailure> write_archive_groups(const QString &root, const QString &zipdir,
                                           const QList<ArchiveGroup> &groups);

}  // namespace objectfiles
