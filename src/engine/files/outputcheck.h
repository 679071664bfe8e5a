#pragma once
// The judgement of a file an outside program wrote, before it counts as that program's output.
// Inkscape and Ghostscript end with status 0 when the disk fills up and leave a file cut short, and
// a broken program may leave a few bytes of anything: neither the exit status nor the file's
// presence proves that the file is whole.

#include <QString>

namespace outputcheck {

// Accepts the file at path only when it is whole for its type:
//  "png": every row of every pass decodes, every chunk's checksum holds and the end chunk is there
//         (an empty PNG is what Inkscape leaves for an object that covers no area);
//  "pdf": a "%PDF-" header, "%%EOF" at the end, "startxref" with the offset of a cross-reference
//         table (whose objects all start where it says, followed by a trailer naming /Root) or of a
//         cross-reference stream, and at least one page where the page objects can be seen (they
//         cannot inside compressed object streams), every page box that can be seen with an area;
//  "eps": a "%!PS-Adobe" header, a "%%BoundingBox:" line with four numbers that enclose an area
//         and a "%%EOF" line at the end;
//  "svg": well-formed XML whose root is <svg> in the SVG namespace. Nothing is fetched from the
//         network or read from other files, and a document that declares entities is refused
//         rather than expanded.
// Otherwise TesviraOutputError, whose message names the file and what is wrong with it (missing,
// empty, cut short, not of the type, damaged); an empty PNG left by a program that had room to
// write it is TesviraNothingDrawnError. Any other type is refused the same way. shown_as is
// the name the message gives the file (the final name when path is a staging file); path when empty.
void verify(const QString &path, const QString &type, const QString &shown_as = QString());

}  // namespace outputcheck
