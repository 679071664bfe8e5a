#pragma once
// The one date a run's files carry where their format wants one (a PDF's creation date, an EPS
// header, the times of an archive's members), so that the same drawing gives the same bytes on every
// run and every machine.

#include <QString>
#include <QtGlobal>

namespace sourcedate {

// 2000-01-01 00:00:00 UTC: no run, machine, clock or checkout changes it (a drawing's own file time
// changes with every checkout, so it cannot stand in).
constexpr qint64 fixed_epoch = 946684800;

// SOURCE_DATE_EPOCH of this process when it holds a whole number of seconds since 1970 (digits
// only), else fixed_epoch.
qint64 epoch();

// "SOURCE_DATE_EPOCH=<epoch()>": Cairo (Inkscape's PDF) and Ghostscript date their files from it.
QString environment_entry();

}  // namespace sourcedate
