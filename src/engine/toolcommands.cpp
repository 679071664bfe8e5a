/*
 * Assembles command lines as plain strings and starts no program itself. An object can be rendered
 * by Inkscape in two ways: a process of its own with the inkscape_render() arguments, or a line
 * from inkscape_actions() fed to a running inkscape_shell(). Both spell out the same export
 * settings, so a change to one normally belongs in the other too. Each Ghostscript command that
 * writes a file passes its target through ghostscript_output(), and the two CMYK conversions
 * differ only in the device.
 */
#include "engine/toolcommands.h"

#include <QFileInfo>

namespace toolcommands {

QString ghostscript_output(const QString &path)
{
    // Ghostscript reads "%" in an output name as a page-number format and a leading "|" or
    // "%pipe%" as a command to run: an absolute path with "%" doubled names exactly the file.
    QString absolute = QFileInfo(path).absoluteFilePath();
    // With the working directory "/out", "50%.pdf" becomes "/out/50%%.pdf", which Ghostscript
    // reads back as a single "%".
    return absolute.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QStringList inkscape_render(const QString &inkscape, const QString &type, const QString &id, int dpi,
                            const QString &target, const QString &inputfile)
{
    QStringList args{inkscape,
                     QStringLiteral("--export-id=") + id,
                     QStringLiteral("--export-id-only"),
                     QStringLiteral("--export-dpi=") + QString::number(dpi),
                     QStringLiteral("--export-type=") + type};
    if (type == QLatin1String("svg"))
        args << QStringLiteral("--export-plain-svg");
    args << QStringLiteral("--export-filename=") + target << inputfile;
    return args;
}

QStringList inkscape_shell(const QString &inkscape, const QString &inputfile)
{
    return {inkscape, QStringLiteral("--shell"), inputfile};
}

bool fits_action(const QString &text)
{
    // Trimming would silently turn a text with outer blanks into a different one, and an empty
    // text would leave an action without its value.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A name such as "a;b.svg" would reach the shell as two actions, "a" cut short and
        // "b.svg". The numeric ranges are the C0 and C1 control characters with DEL, followed by
        // the Unicode line and paragraph separators.
        if (c == QLatin1Char(';') || u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QString inkscape_actions(const QString &type, const QString &id, int dpi, const QString &target,
                         const QString &inputfile, bool reopen)
{
    const bool svg = type == QLatin1String("svg");
    QStringList actions;
    // After a "png" line the document is still open, so a following "pdf" line needs no file-open;
    // after an "svg" line it does, and the caller says so through reopen.
    if (svg || reopen)
        actions << QStringLiteral("file-open:") + inputfile;
    // Settings that are off are written out as well: without "export-plain-svg:false", a "pdf"
    // line after an "svg" one would inherit true. The export-do comes after all settings because
    // it acts on the values in force at that moment.
    actions << QStringLiteral("export-id:") + id
            << QStringLiteral("export-id-only:true")
            << QStringLiteral("export-dpi:") + QString::number(dpi)
            << QStringLiteral("export-type:") + type
            << QStringLiteral("export-plain-svg:") + QLatin1String(svg ? "true" : "false")
            << QStringLiteral("export-area-page:false")
            << QStringLiteral("export-area-drawing:false")
            << QStringLiteral("export-filename:") + target
            << QStringLiteral("export-do");
    if (svg)
        actions << QStringLiteral("file-close");
    // The line carries no line break at its end; whoever sends it to the shell has to add one.
    return actions.join(QLatin1String("; "));
}

namespace {

QStringList cmyk_conversion(const QString &gs, const QString &device, const QString &target,
                            const QString &source)
{
    // BATCH makes Ghostscript exit after the source instead of waiting at its prompt, and NOPAUSE
    // keeps it from stopping after each page. The source stays last because switches apply only to
    // the files that follow them.
    return {gs,
            QStringLiteral("-dSAFER"),
            QStringLiteral("-dBATCH"),
            QStringLiteral("-dNOPAUSE"),
            QStringLiteral("-dNOCACHE"),
            QStringLiteral("-sDEVICE=") + device,
            QStringLiteral("-sColorConversionStrategy=CMYK"),
            QStringLiteral("-dProcessColorModel=/DeviceCMYK"),
            QStringLiteral("-sOutputFile=") + ghostscript_output(target),
            source};
}

}  // namespace

QStringList ghostscript_cmyk_pdf(const QString &gs, const QString &target, const QString &source)
{
    return cmyk_conversion(gs, QStringLiteral("pdfwrite"), target, source);
}

QStringList ghostscript_cmyk_eps(const QString &gs, const QString &target, const QString &source)
{
    return cmyk_conversion(gs, eps_device, target, source);
}

QStringList ghostscript_booklet(const QString &gs, const QString &booklet, const QStringList &pages)
{
    QStringList args{gs,
                     QStringLiteral("-q"),
                     QStringLiteral("-sDEVICE=pdfwrite"),
                     QStringLiteral("-dNOPAUSE"),
                     QStringLiteral("-dBATCH"),
                     QStringLiteral("-dSAFER"),
                     QStringLiteral("-sOutputFile=") + ghostscript_output(booklet)};
    // The pages follow every switch, and Ghostscript processes them from left to right, so the
    // list order is the page order of the booklet.
    return args + pages;
}

QStringList inkscape_probe(const QString &inkscape) { return {inkscape, QStringLiteral("--version")}; }
QStringList ghostscript_probe(const QString &gs) { return {gs, QStringLiteral("--help")}; }

}  // namespace toolcommands
