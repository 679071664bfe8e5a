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
    // The optipng that recompresses the PNGs of an optimising run; empty: the one on the command
    // search path.
    QString optipng_path;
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
    // An object whose text asks for a font this machine lacks fails (nothing of it is written)
    // instead of being made in the substitute font with a warning.
    bool fail_missing_fonts = false;
    // An object whose picture is blank (fully transparent) fails (nothing of it is written) instead
    // of being made, or left out when nothing can be made of it, with a warning.
    bool fail_blank = false;
    // PDF, EPS, plain SVG and booklet pages carry every text as paths: the receiver needs no font.
    bool text_to_path = false;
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
    // Every CMYK PDF and the CMYK booklet made print-ready (PDF/X-4): colours converted through
    // output_profile and the profile embedded as the output intent, the object's box its bleed box,
    // the trim bleed (points) inside it, and crop marks outside the bleed when asked. An empty
    // profile is Ghostscript's own CMYK profile, found when the run is checked.
    bool pdfx = false;
    QString output_profile;
    double bleed = 0;
    bool crop_marks = false;
    // A folder of files by their keys, shared by runs on this machine and others (FileCache): a file
    // whose key is there is taken from it and not made, a file made is put there. Empty: none.
    QString cache_dir;
    // The cache folder is kept under this many bytes, the least recently used entries dropped; 0:
    // no limit.
    qint64 cache_limit = 0;
    // This run's share of the objects, the shard-th (from 1) of shard_count; shard_count 0: every
    // object. A share makes its objects' files and archives, and leaves the whole-run files (the
    // booklet, the overview page) to a run of every object that takes the rest from the cache.
    int shard = 0;
    int shard_count = 0;
    // Off for a run that only lists the selection: it starts no program and needs none.
    bool probe_tools = true;

    bool sharded() const { return shard_count > 0; }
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
    // A length as the user writes it, "3mm", "8.5 pt", "0.125in", "12px" (a bare number is in mm),
    // in points: false with problem set for a negative, unknown or unreadable length.
    static bool length_from_text(const QString &text, double *points, QString *problem);
};
