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

// type is "png", "pdf", "eps" or "svg"; "svg" adds "--export-plain-svg".
QStringList inkscape_render(const QString &inkscape, const QString &type, const QString &id, int dpi,
                            const QString &target, const QString &inputfile);

// Inkscape's interactive shell on inputfile: it reads one line of actions per command on standard
// input and prints "> " on standard output when it is ready for the next.
QStringList inkscape_shell(const QString &inkscape, const QString &inputfile);

// Whether text can stand as one action argument on a shell line: the line is split at ";", each
// action is trimmed, and the line editor reads control characters as keys. ":" is safe (an action
// splits at its first ":" only).
bool fits_action(const QString &text);

// One shell line rendering id as inkscape_render() does. The shell keeps every export setting from
// one line to the next, so each line sets all it relies on. Plain SVG export prunes the open document
// to the object, so an "svg" line opens inputfile afresh and closes it after the export; the shell
// then has no document open, and a line with reopen set opens inputfile first and keeps it open.
// Every value must pass fits_action().
QString inkscape_actions(const QString &type, const QString &id, int dpi, const QString &target,
                         const QString &inputfile, bool reopen);

// pdfwrite with CMYK conversion, from the Inkscape PDF to target.
QStringList ghostscript_cmyk_pdf(const QString &gs, const QString &target, const QString &source);

// Same conversion, written by the EPS device.
QStringList ghostscript_cmyk_eps(const QString &gs, const QString &target, const QString &source);

// Merges pages, in the order given, into one PDF.
QStringList ghostscript_booklet(const QString &gs, const QString &booklet, const QStringList &pages);

// Probe arguments.
QStringList inkscape_probe(const QString &inkscape);
QStringList ghostscript_probe(const QString &gs);

}  // namespace toolcommands
