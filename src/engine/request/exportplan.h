#pragma once
// The window's per-export decisions. The job copies ids_to_process, use_bitmapPNG and eps_useCMYK.

#include <QHash>
#include <QString>
#include <QStringList>

struct TesviraExportPlan {
    QStringList export_formats;      // chosen format names, for the success message
    QStringList ids_to_process;      // matching IDs in document order
    QHash<QString, QString> labels;  // the objects' own labels by ID, for the file names
    QStringList warnings;            // what the selection found worth saying, for the overview page
    int process_to_finished = 0;     // progress texts the run is expected to emit
    bool use_bitmapPNG = false;      // the raster stage runs (PNG, JPG or WebP chosen)
    bool eps_useCMYK = false;        // EPS in CMYK: Inkscape's EPS converted by Ghostscript in the CMYK stage
};
