#pragma once
// Everything one export run needs to know, as a value: front ends fill it from widgets or arguments.

#include "engine/options/tesviraoptions.h"

#include <QString>

enum class ColourSpace { RGB, CMYK };
// How Inkscape is driven: one process per file, or one long-lived process per worker.
enum class RenderMode { PerObject, Batch };

struct ExportRequest {
    QString inputfile;
    QString pattern;
    QString outputdir;
    bool with_png = false;
    bool with_jpg = false;
    bool with_webp = false;
    bool with_pdf = false;
    bool with_eps = false;
    bool with_svg = false;
    bool with_booklet = false;
    bool with_zip = false;
    ColourSpace colourspace = ColourSpace::RGB;
    int dpi = 96;
    int quality = 90;
    int threads = 4;
    RenderMode render_mode = RenderMode::Batch;
    QString inkscape_path;
    QString ghostscript_path;
    // The window probes the programs itself, with messages of its own, just before it starts a run.
    bool probe_tools = true;

    bool in_cmyk() const { return colourspace == ColourSpace::CMYK; }
    bool any_format() const;

    // The command line's choices; tool paths, threads and probing keep their defaults.
    static ExportRequest from_options(const TesviraOptions &options);
};
