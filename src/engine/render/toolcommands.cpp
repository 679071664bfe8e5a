/*
 * Builds argument lists and shell lines for Inkscape, Ghostscript and optipng, and starts none of
 * them itself. An Inkscape export can take two routes: a complete command line for one process, or
 * a line of actions for a running shell, which export_actions() assembles and the other line
 * builders extend. The Ghostscript CMYK lists grow from cmyk_options(), with the output and then
 * the sources appended last, because Ghostscript works through its arguments in order. Output
 * names pass through ghostscript_output() first, and through postscript_string() as well when
 * PostScript code sets them.
 */
#include "engine/render/toolcommands.h"

#include <QFile>
#include <QFileInfo>

namespace toolcommands {

QString ghostscript_output(const QString &path)
{
    // Ghostscript reads "%" in an output name as a page-number format and a leading "|" or
    // "%pipe%" as a command to run: an absolute path with "%" doubled names exactly the file.
    QString absolute = QFileInfo(path).absoluteFilePath();
    // "/out/50%.pdf" becomes "/out/50%%.pdf", which Ghostscript turns back into a single "%" when
    // it opens the file.
    return absolute.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QStringList inkscape_render(const QString &inkscape, const QString &type, const QString &id, int dpi,
                            const QString &target, const QString &inputfile, bool text_to_path)
{
    // Each option shares one list item with its value, so a space or quote in an id or path needs
    // no quoting.
    QStringList args{inkscape, QStringLiteral("--export-id=") + id, QStringLiteral("--export-id-only"),
                     QStringLiteral("--export-dpi=") + QString::number(dpi), QStringLiteral("--export-type=") + type};
    if (type == QLatin1String("svg"))
        args << QStringLiteral("--export-plain-svg");
    if (text_to_path)
        args << QStringLiteral("--export-text-to-path");
    args << QStringLiteral("--export-filename=") + target << inputfile;
    return args;
}

QStringList inkscape_shell(const QString &inkscape, const QString &inputfile)
{
    QStringList args{inkscape, QStringLiteral("--shell")};
    // An empty name adds no item at all, since an empty argument would still reach Inkscape as an
    // argument.
    if (!inputfile.isEmpty())
        args << inputfile;
    return args;
}

bool fits_action(const QString &text)
{
    // The emptiness test has to come first: front() and back() are undefined on an empty string.
    // Outer spaces are refused because trimming would change the value, while a space inside, as
    // in "my file.svg", passes.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        // Refused are the control characters 0x00 to 0x1f (tab and newline among them), 0x7f to
        // 0x9f, and the Unicode line and paragraph separators 0x2028 and 0x2029.
        const ushort u = c.unicode();
        if (c == QLatin1Char(';') || u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

bool exportable_id(const QString &id) { return !id.contains(QLatin1Char(';')); }

QString document_id(const QString &id)
{
    // An id without ";" comes back unchanged. "a;b" has the UTF-8 bytes 61 3b 62 and becomes
    // "tesvira-id-613b62": hex digits keep different ids apart and can hold no ";" themselves.
    return exportable_id(id) ? id : QStringLiteral("tesvira-id-") + QString::fromLatin1(id.toUtf8().toHex());
}

namespace {

// size: the actions that set the size of the export (its resolution, or its pixels).
QStringList export_actions(const QString &type, const QString &id, const QStringList &size, const QString &target,
                           const QString &inputfile, bool reopen, bool text_to_path)
{
    // Decides three things together: the line opens the file even without reopen, exports plain
    // SVG, and ends with file-close. Any other type leaves the document open for the caller to
    // close or reuse.
    const bool svg = type == QLatin1String("svg");
    QStringList actions;
    if (svg || reopen)
        actions << QStringLiteral("file-open:") + inputfile;
    // clang-format off
    actions << QStringLiteral("export-id:") + id
            << QStringLiteral("export-id-only:true")
            << size
            << QStringLiteral("export-type:") + type
            << QStringLiteral("export-plain-svg:") + QLatin1String(svg ? "true" : "false")
            << QStringLiteral("export-text-to-path:") + QLatin1String(text_to_path ? "true" : "false")
            << QStringLiteral("export-area-page:false")
            << QStringLiteral("export-area-drawing:false")
            << QStringLiteral("export-filename:") + target
            << QStringLiteral("export-do");
    // clang-format on
    if (svg)
        actions << QStringLiteral("file-close");
    // The list is returned unjoined so that a caller can still add actions behind export-do, as
    // inkscape_pixel_actions() does.
    return actions;
}

}  // namespace

// For a PNG of id "a" at 96 dpi without reopen the line starts "export-id:a; export-id-only:true;
// export-dpi:96; export-type:png" and ends in "export-do". It carries no newline, and it relies on
// inputfile being open in the shell already.
QString inkscape_actions(const QString &type, const QString &id, int dpi, const QString &target,
                         const QString &inputfile, bool reopen, bool text_to_path)
{
    return export_actions(type, id, {QStringLiteral("export-dpi:") + QString::number(dpi)}, target, inputfile, reopen,
                          text_to_path)
        .join(QLatin1String("; "));
}

// The type is fixed to PNG, so export_actions() adds no file-close and the two resets come
// straight after export-do. Putting them earlier would clear the size before the export used it.
QString inkscape_pixel_actions(const QString &id, int width, int height, const QString &target,
                               const QString &inputfile, bool reopen)
{
    // A width and height of 0 are none: the next line's resolution decides its size again.
    return (export_actions(QStringLiteral("png"), id,
                           {QStringLiteral("export-width:") + QString::number(width),
                            QStringLiteral("export-height:") + QString::number(height)},
                           target, inputfile, reopen, false)
            << QStringLiteral("export-width:0") << QStringLiteral("export-height:0"))
        .join(QLatin1String("; "));
}

QString inkscape_pixel_file_actions(const QString &id, int width, int height, const QString &target,
                                    const QString &file)
{
    // reopen is true because the line may not count on an open document; the close comes last,
    // after the size has been reset.
    return inkscape_pixel_actions(id, width, height, target, file, true) + QStringLiteral("; file-close");
}

QString inkscape_file_actions(const QString &type, const QString &id, int dpi, const QString &target,
                              const QString &file, bool text_to_path)
{
    // With reopen set, every type starts with file-open, so only the closing action differs
    // between SVG and the rest.
    QString line = inkscape_actions(type, id, dpi, target, file, true, text_to_path);
    // A plain SVG line closes its document already.
    if (type != QLatin1String("svg"))
        line += QStringLiteral("; file-close");
    return line;
}

QStringList inkscape_query_size(const QString &inkscape, const QString &id, const QString &file)
{
    return {inkscape, QStringLiteral("--query-id=") + id, QStringLiteral("--query-width"),
            QStringLiteral("--query-height"), file};
}

namespace {

// Ghostscript otherwise turns a page whose text runs vertically (a book spine) on its side.
QString keep_orientation() { return QStringLiteral("-dAutoRotatePages=/None"); }

// An EPS source's page is its bounding box, as the object was cut out of the drawing.
QString eps_page() { return QStringLiteral("-dEPSCrop"); }

// Holds what the CMYK runs share, without output or source, so that callers can still add options
// ahead of them. The program path must stay first: ghostscript_cmyk_pdf_batch() inserts its
// permission at index 1, right behind it.
QStringList cmyk_options(const QString &gs, const QString &device)
{
    return {gs,
            QStringLiteral("-dSAFER"),
            QStringLiteral("-dBATCH"),
            QStringLiteral("-dNOPAUSE"),
            QStringLiteral("-dNOCACHE"),
            QStringLiteral("-sDEVICE=") + device,
            QStringLiteral("-sColorConversionStrategy=CMYK"),
            QStringLiteral("-dProcessColorModel=/DeviceCMYK"),
            keep_orientation()};
}

// The output option and the source must remain the last two items, as ghostscript_cmyk_eps()
// counts back from the end to place its own option.
QStringList cmyk_conversion(const QString &gs, const QString &device, const QString &target, const QString &source)
{
    return cmyk_options(gs, device) << QStringLiteral("-sOutputFile=") + ghostscript_output(target) << source;
}

// Under -dSAFER a run writes only where its command line names a file, unless told otherwise: the
// switched outputs are set from PostScript.
QString permit_writing(const QString &folder)
{
    // The closing "/" makes the permission cover the files in the folder rather than a file of
    // that name.
    return QStringLiteral("--permit-file-write=") + QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
}

}  // namespace

QStringList ghostscript_picture(const QString &gs, const QString &type, int dpi, const QString &target,
                                const QString &source)
{
    QStringList args{gs,
                     QStringLiteral("-dSAFER"),
                     QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"),
                     QStringLiteral("-dQUIET"),
                     QStringLiteral("-sDEVICE=pngalpha"),
                     QStringLiteral("-r") + QString::number(dpi),
                     QStringLiteral("-dTextAlphaBits=4"),
                     QStringLiteral("-dGraphicsAlphaBits=4"),
                     QStringLiteral("-dLastPage=1"),
                     keep_orientation()};
    // Only an EPS needs cropping to its bounding box; a PDF page brings its own size.
    if (type == QLatin1String("eps"))
        args << eps_page();
    args << QStringLiteral("-sOutputFile=") + ghostscript_output(target) << source;
    return args;
}

QStringList ghostscript_cmyk_pdf(const QString &gs, const QString &target, const QString &source)
{
    return cmyk_conversion(gs, QStringLiteral("pdfwrite"), target, source);
}

QStringList ghostscript_cmyk_eps(const QString &gs, const QString &target, const QString &source)
{
    QStringList args = cmyk_conversion(gs, eps_device, target, source);
    // The list has 11 items here, nine options and then output and source, so the crop option
    // lands at index 9, just before -sOutputFile. Placed after the source, it would come too late
    // to affect it.
    args.insert(args.size() - 2, eps_page());
    return args;
}

// targets is read at every index of sources, so it must be at least as long. For two sources the
// list ends: -sOutputFile=first target, first source, -c, the switching code, -f, second source.
QStringList ghostscript_cmyk_pdf_batch(const QString &gs, const QStringList &targets, const QStringList &sources,
                                       const QString &folder)
{
    QStringList args = cmyk_options(gs, QStringLiteral("pdfwrite"));
    args.insert(1, permit_writing(folder));
    for (int i = 0; i < sources.size(); ++i) {
        // The first output is named by an ordinary option. Later ones need PostScript between the
        // inputs: -c starts the code and -f ends it, so that the next item is read as a file
        // again.
        if (i == 0) {
            args << QStringLiteral("-sOutputFile=") + ghostscript_output(targets[i]) << sources[i];
        } else {
            // setpagedevice closes the finished file before the next source draws a mark.
            args << QStringLiteral("-c")
                 << QStringLiteral("<< /OutputFile %1 >> setpagedevice")
                        .arg(postscript_string(ghostscript_output(targets[i])))
                 << QStringLiteral("-f") << sources[i];
        }
    }
    return args;
}

// The folder's own "%" signs are doubled, but the "%06d" is appended afterwards and stays a
// page-number format.
QStringList ghostscript_cmyk_eps_batch(const QString &gs, const QString &folder, const QStringList &sources)
{
    // Numbered output counts pages, not inputs: one page from each input keeps page n on source n.
    return cmyk_options(gs, eps_device) << eps_page() << QStringLiteral("-dLastPage=1")
                                        << QStringLiteral("-sOutputFile=") + ghostscript_output(folder)
                                               + QStringLiteral("/%06d.eps")
                                        << sources;
}

QString numbered_eps(const QString &folder, int n)
{
    // Must match the "%06d.eps" pattern of ghostscript_cmyk_eps_batch(): n = 7 gives "000007.eps".
    // The folder stays outside arg(), so a "%1" in its name is not taken for a placeholder.
    return folder + QLatin1Char('/') + QStringLiteral("%1.eps").arg(n, 6, 10, QLatin1Char('0'));
}

QString postscript_string(const QString &text)
{
    QString escaped = QStringLiteral("(");
    for (const char byte : QFile::encodeName(text)) {
        // Without the unsigned cast, bytes from 0x80 up could turn negative and give wrong octal
        // digits.
        const auto c = static_cast<unsigned char>(byte);
        // "a b" becomes "(a\040b)". The escape is always padded to three digits, so a digit that
        // follows in the name cannot be read as part of it. A "%" doubled by ghostscript_output()
        // becomes "\045\045" and reads back as "%%".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '_' || c == '-')
            escaped += QLatin1Char(static_cast<char>(c));
        else
            escaped += QStringLiteral("\\%1").arg(static_cast<int>(c), 3, 8, QLatin1Char('0'));
    }
    return escaped + QLatin1Char(')');
}

// Ghostscript appends its inputs to the one output file, so the order of pages is the page order
// of the booklet. No colour conversion is requested: the pages keep the colours they come with.
QStringList ghostscript_booklet(const QString &gs, const QString &booklet, const QStringList &pages)
{
    QStringList args{gs,
                     QStringLiteral("-q"),
                     QStringLiteral("-sDEVICE=pdfwrite"),
                     QStringLiteral("-dNOPAUSE"),
                     QStringLiteral("-dBATCH"),
                     QStringLiteral("-dSAFER"),
                     keep_orientation(),
                     QStringLiteral("-sOutputFile=") + ghostscript_output(booklet)};
    return args + pages;
}

}  // namespace toolcommands

namespace toolcommands {

QStringList inkscape_render_pixels(const QString &inkscape, const QString &id, int width, int height,
                                   const QString &target, const QString &inputfile)
{
    // No resolution is passed, as width and height alone fix the size of the picture.
    return {inkscape,
            QStringLiteral("--export-id=") + id,
            QStringLiteral("--export-id-only"),
            QStringLiteral("--export-width=") + QString::number(width),
            QStringLiteral("--export-height=") + QString::number(height),
            QStringLiteral("--export-type=png"),
            QStringLiteral("--export-filename=") + target,
            inputfile};
}

// The result goes to target through -out, which leaves source as it was and allows one source per
// run.
QStringList png_optimizer(const QString &optipng, const QString &target, const QString &source)
{
    // -o2 tries eight filter and compression combinations: on Inkscape's PNGs it gave 44 % fewer
    // bytes in a third of the time zopfli took for 46 %; higher levels cost seconds for a few bytes.
    return {optipng,
            QStringLiteral("-quiet"),
            QStringLiteral("-o2"),
            QStringLiteral("-clobber"),
            QStringLiteral("-out"),
            target,
            source};
}

}  // namespace toolcommands
