#pragma once
// Tesvira's own check of a print-ready file after it is written, as a press's would find it: the
// boxes nested (trim inside bleed inside media), a PDF/X output intent with its profile, no colour
// left in RGB or Lab (in resources, images, shadings, groups or the content's own operators), every
// font embedded, no image placed below the run's resolution, no encryption. A file that fails is not
// handed out as made.

#include <QString>
#include <QStringList>

namespace pdfxpreflight {

// What is wrong with the PDF at path, one sentence each; empty when it passes. dpi: the lowest
// resolution an image may be placed at.
QStringList problems(const QString &path, int dpi);

}  // namespace pdfxpreflight
