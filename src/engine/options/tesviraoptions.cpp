#include "engine/options/tesviraoptions.h"

#include "engine/productinfo.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {
using Kind = CommandLineOption::Kind;
}  // namespace

TesviraOptions::TesviraOptions() : outputdir(QDir::homePath() + QLatin1Char('/')) {}

TesviraOptions::TesviraOptions(const QStringList &arguments) : TesviraOptions()
{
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
    CommandLineSyntax::window(options).parse(arguments);
    return options;
}

CommandLineSyntax CommandLineSyntax::window(TesviraOptions &o)
{
    CommandLineSyntax syntax;
    syntax.program = QLatin1String(tesvira::title);
    syntax.description = QStringLiteral("Tesvira: More Export, Less Effort!");
    syntax.positional_name = QStringLiteral("inputfile");
    syntax.positional_help = QStringLiteral("SVG file to be processed");
    syntax.positional = &o.inputfile;
    syntax.options = {
        {"help,h", Kind::Help, nullptr, QStringLiteral("Show this help message and exit"), {}, {}},
        {"version", Kind::Version, nullptr, QStringLiteral("Show the program's version and exit"), {}, {}},
        {",o", Kind::Text, "OUTPUTDIR", QStringLiteral("Output directoy name to save your exported files"),
         &o.outputdir, {}},
        {",p", Kind::Text, "PATTERN",
         QStringLiteral("ID pattern to be processed, i.e: icon -> it will export all objects                     "
                        "which have object id prefixed with icon"),
         &o.pattern, {}},
        {"jpg", Kind::Flag, nullptr, QStringLiteral("Export to JPG format"), &o.with_jpg, {}},
        {"png", Kind::Flag, nullptr, QStringLiteral("Export to PNG Format"), &o.with_png, {}},
        {"eps", Kind::Flag, nullptr, QStringLiteral("Export to EPS format"), &o.with_eps, {}},
        {"pdf", Kind::Flag, nullptr, QStringLiteral("Export to PDF"), &o.with_pdf, {}},
        {"svg", Kind::Flag, nullptr, QStringLiteral("Export to optimized SVG"), &o.with_svg, {}},
        {"booklet", Kind::Flag, nullptr, QStringLiteral("Export to PDF with multiple page (Booklet)"),
         &o.with_booklet, {}},
        {"webp", Kind::Flag, nullptr, QStringLiteral("Export to WEBP format"), &o.with_webp, {}},
        // Only the lower-case names count: "CMYK" on the command line is a mistake to report, not a
        // spelling to accept.
        {"colorspace", Kind::Choice, "{rgb,cmyk}",
         QStringLiteral("Use CMYK colorspace for JPG, PDF, EPS, or booklet format"), &o.colorspace,
         {QStringLiteral("rgb"), QStringLiteral("cmyk")}},
        {"with-zip", Kind::Flag, nullptr, QStringLiteral("Zip all exported files based on its name"), &o.with_zip, {}},
        {"dpi", Kind::Number, "DPI", QStringLiteral("DPI for PNG/JPG/PDF, default value is 96"), &o.dpi, {}},
        {"quality", Kind::Number, "QUALITY", QStringLiteral("Compression quality for JPG export, default value is 90"),
         &o.quality, {}},
    };
    return syntax;
}

