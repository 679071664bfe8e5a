#pragma once
// Argument lists for every run of Inkscape and Ghostscript, program path first.
// They are passed to the launcher as lists, never through a shell.

#include <QString>
#include <QStringList>

namespace toolcommands {

// The Ghostscript device that writes EPS files. Under -sColorConversionStrategy=CMYK it writes the
// colours with CMYK operators, none as RGB (pure white may stay DeviceGray "1 g": no ink either way).
inline const QString eps_device = QStringLiteral("eps2write");

// The -sOutputFile value that makes Ghostscript write exactly the file at path.
QString ghostscript_output(const QString &path);

// The highest resolution Inkscape writes a PNG at; above it, it writes nothing.
constexpr int inkscape_max_dpi = 10000;

// type is "png", "pdf", "eps" or "svg"; "svg" adds "--export-plain-svg". text_to_path: every text
// of a PDF, EPS or plain SVG is written as paths.
QStringList inkscape_render(const QString &inkscape, const QString &type, const QString &id, int dpi,
                            const QString &target, const QString &inputfile, bool text_to_path = false);

// Inkscape's interactive shell on inputfile (none when empty): it reads one line of actions per
// command on standard input and prints "> " on standard output when it is ready for the next.
QStringList inkscape_shell(const QString &inkscape, const QString &inputfile);

// Whether text can stand as one action argument on a shell line: the line is split at ";", each
// action is trimmed, and the line editor reads control characters as keys. ":" is safe (an action
// splits at its first ":" only).
bool fits_action(const QString &text);

// Inkscape reads ";" in an export id, on its command line as in a shell, as a list of ids and
// exports other objects. Such an object is exported from its own document, where it carries
// document_id(id) instead: an id the drawing is all but certain not to have, the same each run.
bool exportable_id(const QString &id);
QString document_id(const QString &id);

// One shell line rendering id as inkscape_render() does. The shell keeps every export setting from
// one line to the next, so each line sets all it relies on. Plain SVG export prunes the open document
// to the object, so an "svg" line opens inputfile afresh and closes it after the export; the shell
// then has no document open, and a line with reopen set opens inputfile first and keeps it open.
// Every value must pass fits_action().
QString inkscape_actions(const QString &type, const QString &id, int dpi, const QString &target,
                         const QString &inputfile, bool reopen, bool text_to_path = false);
// One shell line that opens file, renders id from it as inkscape_actions() does and closes it: the
// shell has no document open before or after.
QString inkscape_file_actions(const QString &type, const QString &id, int dpi, const QString &target,
                              const QString &file, bool text_to_path = false);

// Inkscape's answer to the width and height of id in file, in user units, one a line (nothing for an
// object without a box).
QStringList inkscape_query_size(const QString &inkscape, const QString &id, const QString &file);

// pdfwrite with CMYK conversion, from the Inkscape PDF to target. Pages keep the orientation
// Inkscape gave them, whichever way their text runs.
QStringList ghostscript_cmyk_pdf(const QString &gs, const QString &target, const QString &source);

// Same conversion, written by the EPS device, from Inkscape's EPS of the object. Inkscape's PDF
// would do for the colours, but PostScript has no transparency: the EPS device flattens every
// translucent part of a PDF into a 720 dpi image (megabytes and seconds per file), whereas
// Inkscape's EPS has already blended what it could into plain vector paint and flattened the rest
// as it does for the RGB EPS.
QStringList ghostscript_cmyk_eps(const QString &gs, const QString &target, const QString &source);

// One Ghostscript run doing ghostscript_cmyk_pdf() for every source into the target at the same
// place: the output file is switched to the next target before each next source is read. Every
// target must lie in folder, the one place the run may write to once it has started.
QStringList ghostscript_cmyk_pdf_batch(const QString &gs, const QStringList &targets, const QStringList &sources,
                                       const QString &folder);
// One Ghostscript run doing ghostscript_cmyk_eps() for the first page of every EPS source, the page of
// source n (from 1) written to numbered_eps(folder, n).
QStringList ghostscript_cmyk_eps_batch(const QString &gs, const QString &folder, const QStringList &sources);
QString numbered_eps(const QString &folder, int n);
// text as a PostScript string, parentheses included, that holds exactly the bytes of the file name
// text: everything but letters, digits and "/._-" is written as an octal escape, so no name can end
// the string early or run as code.
QString postscript_string(const QString &text);
// Merges pages, in the order given, into one PDF.
// The first page of a PDF or EPS (type "pdf" or "eps") drawn as an RGBA PNG at dpi, smoothed as
// Inkscape's PNGs are, to compare with the object's picture.
QStringList ghostscript_picture(const QString &gs, const QString &type, int dpi, const QString &target,
                                const QString &source);

QStringList ghostscript_booklet(const QString &gs, const QString &booklet, const QStringList &pages);

}  // namespace toolcommands

namespace toolcommands {

// Inkscape's PNG of id at exactly width x height pixels, whatever the resolution gives.
QStringList inkscape_render_pixels(const QString &inkscape, const QString &id, int width, int height,
                                   const QString &target, const QString &inputfile);
// One shell line rendering id as inkscape_render_pixels() does, as inkscape_actions() renders a PNG.
// It puts the size back to none after its export: the other lines, which rely on the resolution,
// need not know of it.
QString inkscape_pixel_actions(const QString &id, int width, int height, const QString &target,
                               const QString &inputfile, bool reopen);
// The same line opening file and closing it again, as inkscape_file_actions() does.
QString inkscape_pixel_file_actions(const QString &id, int width, int height, const QString &target,
                                    const QString &file);
// The PNG optimiser writing source's pixels, recompressed, to target, which must not exist: over an
// existing file it leaves a backup beside it.
QStringList png_optimizer(const QString &optipng, const QString &target, const QString &source);

}  // namespace toolcommands
