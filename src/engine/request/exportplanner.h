#pragma once
// What one export run will do, computed from the chosen formats alone so that the counts the
// progress dialog waits for can be checked without a window.

#include "engine/request/exportrequest.h"

#include <QString>
#include <QStringList>

// The part of the plan that depends only on the choices and on the number of matching objects.
struct TesviraPlanTotals {
    int process_to_finished = 0;
    bool use_bitmapPNG = false;
    bool eps_useCMYK = false;
    QStringList folders;  // output sub-folders to create, in the formats table's order
};

namespace exportplanner {

// Names of the chosen formats in the order the success message lists them; ZIP is not one of them.
QStringList format_names(const ExportRequest &options);

// The format names a run's result lists: format_names, then "ZIP" when the archives are chosen.
QStringList reported_format_names(const ExportRequest &options);

// Booklet in either colour space, PDF or EPS in CMYK go through Ghostscript; CMYK JPG does not.
bool needs_ghostscript(const ExportRequest &options);

// An optimising run recompresses its PNGs, and the platform sets' images, with optipng.
bool needs_optipng(const ExportRequest &options);

// The progress events a run of object_count objects sends, one per output of its list that has a
// progress text (RunOutputs).
int progress_total(const ExportRequest &options, int object_count);

TesviraPlanTotals plan_totals(const ExportRequest &options, int object_count);

}  // namespace exportplanner
