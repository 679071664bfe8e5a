/*
 * Turns an argument list into an options record, and that record into the request a run takes. The
 * syntax built by window() points at the fields of one record, so parsing writes straight into
 * them. The text of --preset is read into sets afterwards, through the same syntax, so a bad set
 * is refused like any other malformed line. A TesviraOptionsExit passes through parse() and
 * becomes output and a process exit only in the constructor that takes arguments. A single switch
 * ties formats to their flags, for the option table and the format set alike.
 */
#include "engine/options/tesviraoptions.h"

#include "engine/productinfo.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
using Kind = CommandLineOption::Kind;
}  // namespace

TesviraOptions::TesviraOptions() : outputdir(QDir::homePath() + QLatin1Char('/')) {}

TesviraOptions::TesviraOptions(const QStringList &arguments) : TesviraOptions()
{
    // The delegated constructor has already set the defaults; a successful parse replaces the
    // whole record, while the catch branch never returns to the caller.
    try {
        *this = parse(arguments);
    } catch (const TesviraOptionsExit &exit) {
        std::fputs(exit.standard_output.toLocal8Bit().constData(), stdout);
        std::fputs(exit.standard_error.toLocal8Bit().constData(), stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(exit.status);
    }
}

TesviraOptions TesviraOptions::parse(const QStringList &arguments)
{
    TesviraOptions options;
    // syntax holds pointers into options, so options must stay in place until the parse and the
    // reading of the presets are done.
    const CommandLineSyntax syntax = CommandLineSyntax::window(options);
    syntax.parse(arguments);
    // Has to follow the parse, which fills presets_text.
    options.read_presets(syntax);
    return options;
}

void TesviraOptions::read_presets(const CommandLineSyntax &syntax)
{
    QString problem;
    // A null text means the option was absent, and presets stays as it is; an empty text that is
    // not null still goes to from_text.
    if (!presets_text.isNull() && !screensets::from_text(presets_text, &presets, &problem))
        syntax.refuse(QStringLiteral("the sets given with '--preset' cannot be used: ") + problem);
}

CommandLineSyntax CommandLineSyntax::window(TesviraOptions &o)
{
    CommandLineSyntax syntax;
    syntax.program = QLatin1String(tesvira::title);
    syntax.description = QStringLiteral("Tesvira: More Export, Less Effort!");
    syntax.positional_name = QStringLiteral("inputfile");
    syntax.positional_help = QStringLiteral("SVG file to be processed");
    syntax.positional = &o.inputfile;
    // clang-format off
    const auto flag = [&o](Format format) {
        // The option keeps row.option as a bare pointer, so the row's text must outlive the
        // syntax; the help text is copied into a QString.
        const FormatRow &row = formats::row(format, ColourSpace::RGB);
        return CommandLineOption{row.option, Kind::Flag, nullptr, QString::fromUtf8(row.option_help),
                                 &o.chosen(format), {}};
    };
    syntax.options = {
        {"help,h", Kind::Help, nullptr, QStringLiteral("Show this help message and exit"), {}, {}},
        {"version", Kind::Version, nullptr, QStringLiteral("Show the program's version and exit"), {}, {}},
        {",o", Kind::Text, "OUTPUTDIR", QStringLiteral("Output directoy name to save your exported files"),
         &o.outputdir, {}},
        {",p", Kind::Text, "PATTERN",
         QStringLiteral("ID pattern to be processed, i.e: icon -> it will export all objects                     "
                        "which have object id prefixed with icon"),
         &o.pattern, {}},
    };
    // Zip is skipped here because it is appended by itself after colorspace; without the test it
    // would be listed twice.
    for (const Format format : formats::option_order())
        if (format != Format::Zip)
            syntax.options.push_back(flag(format));
    // Only the lower-case names count: "CMYK" on the command line is a mistake to report, not a
    // spelling to accept.
    syntax.options.push_back({"colorspace", Kind::Choice, "{rgb,cmyk}",
                              QStringLiteral("Use CMYK colorspace for JPG, PDF, EPS, or booklet format"),
                              &o.colorspace, {QStringLiteral("rgb"), QStringLiteral("cmyk")}});
    syntax.options.push_back(flag(Format::Zip));
    // The defaults named in this help text and the next, 96 and 90, repeat the initialisers in
    // TesviraOptions by hand: change them together.
    syntax.options.push_back(
        {"dpi", Kind::Number, "DPI", QStringLiteral("DPI for PNG/JPG/PDF, default value is 96"), &o.dpi, {}});
    syntax.options.push_back({"quality", Kind::Number, "QUALITY",
                              QStringLiteral("Compression quality for JPG export, default value is 90"), &o.quality,
                              {}});
    syntax.options.push_back({"preset", Kind::Text, "LIST",
                              QStringLiteral("Platform sets of each object: android, ios, favicon, several with "
                                             "commas"),
                              &o.presets_text, {}});
    syntax.options.push_back({"optimize", Kind::Flag, nullptr,
                              QStringLiteral("Smaller files of the same pixels (optipng for PNG)"), &o.optimize, {}});
    // clang-format on
    return syntax;
}

namespace {

// One switch for both the flag to fill and the flag to read.
template <typename Options>
auto &flag_of(Options &options, Format format)
{
    // Without a default label, a compiler that checks switches over enums can point out a new
    // format that has no case.
    switch (format) {
    case Format::Png: return options.with_png;
    case Format::Jpg: return options.with_jpg;
    case Format::Webp: return options.with_webp;
    case Format::Pdf: return options.with_pdf;
    case Format::Eps: return options.with_eps;
    case Format::Svg: return options.with_svg;
    case Format::Booklet: return options.with_booklet;
    case Format::Zip: return options.with_zip;
    }
    throw std::logic_error("a format without a flag");
}

}  // namespace

bool &TesviraOptions::chosen(Format format) { return flag_of(*this, format); }

FormatSet TesviraOptions::formats() const
{
    FormatSet set;
    // This method is const, so Options is deduced as const here and flag_of hands out flags that
    // can only be read.
    for (const Format format : formats::all())
        set.set(format, flag_of(*this, format));
    return set;
}

ExportRequest TesviraOptions::request() const
{
    ExportRequest request;
    request.inputfile = inputfile;
    request.pattern = pattern;
    request.outputdir = outputdir;
    request.formats = formats();
    // Ignoring case lets "cmyk" from the command line and "CMYK" from the window both choose CMYK;
    // any other text, even an empty one, gives RGB.
    request.colourspace = colorspace.compare(QLatin1String("cmyk"), Qt::CaseInsensitive) == 0 ? ColourSpace::CMYK
                                                                                              : ColourSpace::RGB;
    request.dpi = dpi;
    request.quality = quality;
    // Takes the sets already read, not presets_text: a text set without read_presets() has no
    // effect on the request.
    request.presets = presets;
    request.optimize = optimize;
    return request;
}
