#pragma once
// Everything one export run needs to know, as a value: front ends fill it from widgets or arguments.

#include "engine/request/colourspace.h"
#include "engine/request/formats.h"
#include "engine/request/screensets.h"

#include <QString>

#include <vector>

// How Inkscape is driven: one process per file, or one long-lived process per worker.
enum class RenderMode { PerObject, Batch };

struct ExportRequest {
    QString inputfile;
    QString pattern;
    QString outputdir;
    FormatSet formats;
    ColourSpace colourspace = ColourSpace::RGB;
    int dpi = 96;
    // How each object's files are named: {id}, {label}, {n} and {scale} stand for the object's
    // parts; "{id}" keeps the ID's own name.
    QString name_template = QStringLiteral("{id}");
    // Every raster format is made once per scale, at dpi x scale; vector formats once.
    std::vector<double> scales{1.0};
    // Exact pixel sizes of the longer side of every raster file, in place of the scales when given;
    // the other side follows the object's proportions.
    std::vector<int> sizes;
    // The platform sets made for each object, each in its own folder of the output folder.
    std::vector<Preset> presets;
    // PNGs recompressed with the same pixels, JPGs coded optimally, plain SVGs without the editor's
    // own markup and without this machine's paths.
    bool optimize = false;
    int quality = 90;
    int threads = 4;
    RenderMode render_mode = RenderMode::Batch;
    QString inkscape_path;
    QString ghostscript_path;
    // An overview page of every object (index.html) in the output folder at the end of the run.
    bool overview = false;
    // Only the files whose inputs changed since the output folder's manifest was written are made;
    // the others are left as they are. Off: everything is made (and the manifest written anew).
    bool changed_only = false;
    // The files the manifest lists for objects no longer selected are deleted, not only reported.
    bool prune = false;
    // An object that links an image which is not there fails (nothing of it is written) instead of
    // being made with the broken-image mark and a warning.
    bool fail_missing_images = false;
    // Every PDF and EPS is drawn by Ghostscript and compared with the object's picture; one that
    // shows otherwise fails. Off: only objects whose vector files Inkscape is known to get wrong.
    bool verify_vectors = false;
    // Whether the run reads and writes a manifest, and where: empty, .tesvira-manifest.json in the
    // output folder. Without one no run can tell which files are up to date.
    bool manifest = true;
    QString manifest_file;
    // Where the run writes, at its end, a depfile for Make and Ninja (files made, files read); empty:
    // none.
    QString depfile;
    // Off for a run that only lists the selection: it starts no program and needs none.
    bool probe_tools = true;

    bool in_cmyk() const { return colourspace == ColourSpace::CMYK; }
    bool has(Format format) const { return formats.has(format); }
    // Any format that makes files; the ZIP alone archives what is there and is not enough.
    bool any_format() const { return formats.any_file() || !presets.empty(); }
    // The row of a format in this request's colour space.
    const FormatRow &row(Format format) const { return formats::row(format, colourspace); }
    // The resolution the raster files of scale are rendered at: dpi x scale, rounded, at least 1.
    int dpi_at(double scale) const;

    // Sizes as the user writes them, "1, 2, 0.5" ("2x" too): false with problem set for an empty
    // list or a size that is not a positive number. A size given twice counts once.
    static bool scales_from_text(const QString &text, std::vector<double> *scales, QString *problem);
    static QString scales_text(const std::vector<double> &scales);
    // Pixel sizes as the user writes them, "16, 32" ("32px" too): false with problem set for an
    // empty list or a size that is not a whole number of at least 1.
    static bool sizes_from_text(const QString &text, std::vector<int> *sizes, QString *problem);
    static QString sizes_text(const std::vector<int> &sizes);
};
