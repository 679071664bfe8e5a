#pragma once
// The options record: filled from the command line, then from the window's widgets before each export.

#include "engine/options/commandlinesyntax.h"
#include "engine/request/exportrequest.h"
#include "engine/request/formats.h"

#include <QString>
#include <QStringList>

struct TesviraOptions {
    QString inputfile;  // positional argument, "" when not given
    QString outputdir;  // -o, default: home directory followed by "/"
    QString pattern;    // -p; a null QString means absent (read like empty)
    bool with_jpg = false;
    bool with_png = false;
    bool with_eps = false;
    bool with_pdf = false;
    bool with_svg = false;
    bool with_booklet = false;
    bool with_webp = false;
    QString colorspace = QStringLiteral("rgb");  // "rgb"/"cmyk" from the command line, "RGB"/"CMYK" from the window
    bool with_zip = false;
    int dpi = 96;
    int quality = 90;
    // --preset: the platform sets as given ("android,ios"; a null QString when not given) and as read.
    QString presets_text;
    std::vector<Preset> presets;
    bool optimize = false;  // --optimize
    // Set by the window only.
    QString inkscape_path;
    QString ghostscript_path;
    int threads = 4;

    // Defaults only, as if the command line were empty.
    TesviraOptions();
    // Parses the arguments (program name excluded). A help request prints and exits with 0,
    // a malformed line prints usage and an error to standard error and exits with 2.
    explicit TesviraOptions(const QStringList &arguments);

    // The same parse without ending the process: a help request or a malformed line
    // is thrown as TesviraOptionsExit.
    static TesviraOptions parse(const QStringList &arguments);
    // What syntax (the window's line, or one built on it) read into the text of --preset, taken
    // into presets; a line naming no known set is refused as malformed.
    void read_presets(const CommandLineSyntax &syntax);

    // The flag that chooses format: the one place the flags meet the formats table.
    bool &chosen(Format format);
    FormatSet formats() const;
    // The command line's choices as a run's request; tool paths, threads and probing keep their
    // defaults.
    ExportRequest request() const;
};
