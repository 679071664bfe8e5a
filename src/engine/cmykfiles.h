#pragma once
// What Ghostscript's CMYK conversions leave to finish before their files go out as CMYK.
//
// Converting a PDF, Ghostscript turns every colour into CMYK but copies the blending colour space of
// each transparency group as it was: Inkscape blends in RGB, so every object with any transparency
// would still name /DeviceRGB, which print checks reject in a file sold as CMYK. The group's colours
// are CMYK by then, so CMYK is the space they blend in.
//
// Writing an EPS, Ghostscript bounds text by each glyph's font box, not by its ink: a wordmark's
// box grows by a third of its height on every side and the EPS is placed wrongly on a page. The
// source EPS's own box is the object's ink, and the EPS device makes it the page, so nothing drawn
// outside it can show.

#include <QByteArray>
#include <QString>

#include <optional>

namespace cmykfiles {

// Rewrites every "/CS /DeviceRGB" of a transparency group in pdf as "/CS/DeviceCMYK" without
// changing the file's length, so every offset of its cross-reference table still holds: the name
// grows by one byte and takes one byte of the white space around the key. Stream data is left
// alone. Returns how many it had to leave as they were (no white space to take).
int blend_in_cmyk(QByteArray &pdf);

// Whether anything of pdf outside its streams names an RGB colour space.
bool names_rgb(const QByteArray &pdf);

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The "%%HiResBoundingBox:" of the EPS header, else its "%%BoundingBox:".
std::optional<Box> bounding_box(const QByteArray &eps);

// Cuts the header's "%%BoundingBox:" and "%%HiResBoundingBox:" down to the page from (0, 0) to
// (width, height). Returns false when eps has no box to cut or none of it lies on the page.
bool fit_box_to_page(QByteArray &eps, double width, double height);

// The finishing touch of a CMYK PDF written at path (a file of the conversion's own, not yet in
// place). Returns whether the file still names an RGB colour space. TesviraFileError when it
// cannot be read or written.
bool finish_pdf(const QString &path);

// The same for a CMYK EPS written at path from the EPS at source.
void finish_eps(const QString &path, const QString &source);

}  // namespace cmykfiles
