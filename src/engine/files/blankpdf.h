#pragma once
// Whether a PDF paints anything at all. Inkscape writes a PDF for an object that draws nothing (no
// fill and no stroke, a switch choosing by language) whose pages set a matrix and no more: its
// content, not its pixels, tells, in a millisecond where Ghostscript would take a third of a second.

#include <QString>

namespace blankpdf {

// true when no page of the PDF at path fills, strokes, shades, shows text or places an image, its
// forms' content included. false when it does, or when the file cannot be read: what cannot be
// read is not said to be blank.
bool paints_nothing(const QString &path);

}  // namespace blankpdf
