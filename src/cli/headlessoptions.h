#pragma once
// The headless command's line: everything the window's line takes, with the same names and rules,
// plus what only a run without a window needs.

#include "engine/options/tesviraoptions.h"
#include "engine/request/exportrequest.h"

#include <QString>
#include <QStringList>

class TesviraConfigs;

class HeadlessOptions
{
public:
    TesviraOptions window;  // the options shared with the window; the output folder defaults to "."
    int threads = 4;
    QString inkscape_path;
    QString ghostscript_path;
    QString render_mode;  // "batch" or "per-object"
    QString name_template = QStringLiteral("{id}");
    std::vector<double> scales{1.0};
    std::vector<int> sizes;
    bool overview = false;
    bool list = false;
    bool json = false;
    bool quiet = false;
    bool changed_only = false;
    bool prune = false;
    bool verify = false;
    bool watch = false;
    QString missing_images = QStringLiteral("warn");  // "warn" or "fail"
    QString missing_fonts = QStringLiteral("warn");   // "warn" or "fail"
    QString blank = QStringLiteral("warn");           // "warn" or "fail"
    bool text_to_path = false;
    QString manifest_file;  // empty: the output folder's
    bool no_manifest = false;
    QString depfile;
    bool pdfx = false;
    QString output_profile;  // empty: Ghostscript's own
    double bleed = 0;        // points
    bool crop_marks = false;
    QString cache_dir;       // empty: none
    qint64 cache_limit = 0;  // bytes; 0: none
    int shard = 0;           // from 1, of shard_count; 0 of 0: every object
    int shard_count = 0;

    // Threads and tool paths default to the settings' values (which the caller read, never wrote).
    // A help or version request, a malformed line, or a line the command cannot run is thrown as
    // TesviraOptionsExit (0, 0, 2).
    static HeadlessOptions parse(const QStringList &arguments, const TesviraConfigs &settings);
    // The settings file as the window left it, read without creating or rewriting anything.
    static TesviraConfigs read_settings();

    ExportRequest request() const;

    static QString render_name(RenderMode mode);
};
