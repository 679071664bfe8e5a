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

#include <functional>
#include <optional>

class QPDF;
class QPDFObjectHandle;

namespace cmykfiles {

// Calls visit(object, dictionary) for every dictionary of pdf, each object's and those written
// inside it; for a stream, object is the stream and dictionary its dictionary. References are not
// followed, as every object they lead to is visited on its own. The objects are listed before the
// first visit: objects a visit adds are not visited.
void each_dictionary(QPDF &pdf, const std::function<void(QPDFObjectHandle object, QPDFObjectHandle dictionary)> &visit);

// Whether space, a colour space as a PDF names it, gives its colours in RGB. Indexed, pattern and
// spot colour spaces count by the space under them: that is what a printer would be given.
bool is_rgb(QPDFObjectHandle space, int depth = 0);

// Sets the blending space of every transparency group of pdf that blends in RGB to /DeviceCMYK.
// Returns how many groups it set.
int blend_in_cmyk(QPDF &pdf);

// Whether any colour space pdf names outside its content streams is still RGB: a resource's, an
// image's, a shading's or a group's, plain or as the base of an indexed, pattern or spot colour space.
bool names_rgb(QPDF &pdf);

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The "%%HiResBoundingBox:" of the EPS header, else its "%%BoundingBox:".
std::optional<Box> bounding_box(const QByteArray &eps);

// Cuts the header's "%%BoundingBox:" and "%%HiResBoundingBox:" down to the page from (0, 0) to
// (width, height). Returns false when eps has no box to cut or none of it lies on the page.
bool fit_box_to_page(QByteArray &eps, double width, double height);

// The finishing touch of a CMYK PDF written at path (a file of the conversion's own, not yet in
// place): rewritten whole when a group had to change. Returns whether the file still names an RGB
// colour space. What the PDF reader finds amiss in the file goes to warn, one line each.
// TesviraOutputError when the file does not read as a PDF, TesviraFileError when it cannot be
// written.
bool finish_pdf(const QString &path, const std::function<void(const QString &)> &warn = {});

// The same for a CMYK EPS written at path from the EPS at source.
void finish_eps(const QString &path, const QString &source);

}  // namespace cmykfiles
