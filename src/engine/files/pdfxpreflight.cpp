/*
 * Reads a written PDF through qpdf and gathers what is wrong with it as sentences. problems() runs
 * the checks on one open document: those of the output intent and the page boxes write straight
 * into the result list, while those of the resources, the fonts and the content streams fill one
 * shared set, so a finding met a hundred times is told once. ContentCheck follows a stream's
 * operators, keeping the current matrix, and starts another check for a form placed in it, which
 * is how the printed size of a nested image is known.
 */
#include "engine/files/pdfxpreflight.h"

#include "engine/files/cmykfiles.h"
#include "engine/files/quietpdf.h"

#include <QFile>
#include <QSet>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdfxpreflight {

namespace {

// A form nested deeper than this is a loop, not a drawing.
constexpr int deepest_form = 16;
// A placed image may come out this much below the run's resolution: the rounding of its size in the
// drawing, not a coarser image.
constexpr double resolution_slack = 0.99;

// Corners in points with the lower left first, the order holds() relies on and rect_of() provides.
struct Rect {
    double llx = 0, lly = 0, urx = 0, ury = 0;
    bool holds(const Rect &inner) const
    {
        const double e = 0.01;  // a hundredth of a point: the rounding of written numbers
        // Equal boxes count as nested, so a page without bleed passes. A trim edge at 9.995 still
        // lies in a bleed box that starts at 10, one at 9.98 does not.
        return inner.llx >= llx - e && inner.lly >= lly - e && inner.urx <= urx + e && inner.ury <= ury + e;
    }
};

Rect rect_of(QPDFObjectHandle box)
{
    // PDF lets a box name any two opposite corners: [200 100 0 0] becomes 0, 0, 200, 100 here.
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Looks through a space to the one beneath it: the base of an Indexed or Pattern space is at index
// 1, the alternate of a Separation or DeviceN space at index 2. An Indexed space over Lab is
// therefore Lab. The depth limit ends the search in an array that contains itself.
bool is_lab(QPDFObjectHandle space, int depth = 0)
{
    if (depth > 8)
        return false;
    if (space.isName())
        return space.getName() == "/Lab";
    if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName())
        return false;
    const std::string family = space.getArrayItem(0).getName();
    // An array too short for its family yields null, which is neither a name nor an array and so
    // not Lab.
    const auto part = [&](int at) {
        return at < space.getArrayNItems() ? space.getArrayItem(at) : QPDFObjectHandle::newNull();
    };
    if (family == "/Lab")
        return true;
    if (family == "/Indexed" || family == "/Pattern")
        return is_lab(part(1), depth + 1);
    if (family == "/Separation" || family == "/DeviceN")
        return is_lab(part(2), depth + 1);
    return false;
}

// "RGB", "Lab" or empty: what a colour space a press cannot print is.
QString unprintable(QPDFObjectHandle space)
{
    if (cmykfiles::is_rgb(space))
        return QStringLiteral("RGB");
    if (is_lab(space))
        return QStringLiteral("Lab");
    return QString();
}

bool is_named(QPDFObjectHandle dict, const char *key, const char *name)
{
    QPDFObjectHandle value = dict.getKey(key);
    return value.isName() && value.getName() == name;
}

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This matrix applied after m, as the "cm" operator sets it.
    Matrix after(const Matrix &m) const
    {
        // Row vectors, as in PDF: with a current matrix that scales by 2, a "cm" moving by 10
        // gives an offset of 10 * 2 = 20 and keeps the scale.
        return {m.a * a + m.b * c, m.a * b + m.b * d,     m.c * a + m.d * c,
                m.c * b + m.d * d, m.e * a + m.f * c + e, m.e * b + m.f * d + f};
    }
};

Matrix matrix_of(const std::vector<QPDFObjectHandle> &numbers)
{
    // Anything but six operands gives the identity, so a malformed "cm" leaves the current matrix
    // as it was.
    if (numbers.size() != 6)
        return {};
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
        QPDFObjectHandle number = numbers[i];
        v[i] = number.isNumber() ? number.getNumericValue() : 0;
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Reads one content stream: its colour operators, and where it places images and forms.
class ContentCheck : public QPDFObjectHandle::ParserCallbacks
{
public:
    // start is the matrix in force where the stream begins, depth counts the forms around it (0
    // for a page), and found is filled in place, so it must outlive the check.
    ContentCheck(QPDFObjectHandle resources, Matrix start, int dpi, int depth, QSet<QString> &found)
        : resources(std::move(resources)), ctm(start), dpi(dpi), depth(depth), found(found)
    {
    }

    void handleObject(QPDFObjectHandle object) override
    {
        // Operands precede their operator in a content stream: they pile up here until it arrives
        // and are cleared after it, whether or not it is one handled below.
        if (!object.isOperator()) {
            operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            saved.push_back(ctm);
        } else if (op == "Q") {
            // A "Q" without its "q" leaves the matrix alone; back() on an empty vector would be
            // undefined.
            if (!saved.empty()) {
                ctm = saved.back();
                saved.pop_back();
            }
        } else if (op == "cm") {
            ctm = ctm.after(matrix_of(operands));
        } else if (op == "rg" || op == "RG") {
            found << QStringLiteral("a colour is set in RGB in the page's content");
        } else if ((op == "cs" || op == "CS") && operands.size() == 1 && !unprintable(operands.front()).isEmpty()) {
            found << QStringLiteral("a colour space in %1 is set in the page's content").arg(unprintable(operands[0]));
        } else if (op == "ID") {
            // An inline image: its dictionary's entries are the operands, in pairs.
            for (size_t i = 0; i + 1 < operands.size(); i += 2) {
                QPDFObjectHandle key = operands[i];
                if (key.isName() && (key.getName() == "/CS" || key.getName() == "/ColorSpace")) {
                    QPDFObjectHandle space = operands[i + 1];
                    // Inline images may abbreviate the device space's name; unprintable() is asked
                    // with the full one.
                    if (space.isName() && space.getName() == "/RGB")
                        space = QPDFObjectHandle::newName("/DeviceRGB");
                    if (!unprintable(space).isEmpty())
                        found << QStringLiteral("an image inside the page's content is in %1").arg(unprintable(space));
                }
            }
        } else if (op == "Do" && operands.size() == 1 && operands[0].isName()) {
            placed(operands[0].getName());
        }
        operands.clear();
    }
    void handleEOF() override {}

private:
    void placed(const std::string &name)
    {
        QPDFObjectHandle objects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
        QPDFObjectHandle object = objects.isDictionary() ? objects.getKey(name) : QPDFObjectHandle();
        if (!object.isStream())
            return;
        QPDFObjectHandle dict = object.getDict();
        if (is_named(dict, "/Subtype", "/Image")) {
            // An image fills the unit square, so the lengths of the transformed unit vectors are
            // its size, rotated or not. Under "144 0 0 72 0 0 cm" 600 x 300 pixels cover 2 x 1
            // inches, 300 ppi both ways.
            const double width = std::hypot(ctm.a, ctm.b) / 72;  // inches
            const double height = std::hypot(ctm.c, ctm.d) / 72;
            QPDFObjectHandle pixels_across = dict.getKey("/Width");
            QPDFObjectHandle pixels_down = dict.getKey("/Height");
            if (width <= 0 || height <= 0 || !pixels_across.isNumber() || !pixels_down.isNumber())
                return;
            // The coarser direction decides for an image stretched unevenly. In a run at 300 dpi
            // the limit is 297 ppi.
            const double ppi = std::min(pixels_across.getNumericValue() / width,
                                        pixels_down.getNumericValue() / height);
            if (ppi < dpi * resolution_slack)
                found << QStringLiteral("an image of %1 x %2 pixels is placed at %3 ppi, below the run's %4 dpi")
                             .arg(pixels_across.getNumericValue())
                             .arg(pixels_down.getNumericValue())
                             .arg(std::lround(ppi))
                             .arg(dpi);
        } else if (is_named(dict, "/Subtype", "/Form") && depth < deepest_form) {
            // The form's own matrix acts first, then the one in force at "Do". The inner check has
            // its own copy and its own stack, so no matrix set in a form reaches the stream that
            // placed it.
            Matrix start = ctm;
            if (dict.getKey("/Matrix").isArray())
                start = ctm.after(matrix_of(dict.getKey("/Matrix").getArrayAsVector()));
            ContentCheck inner(dict.getKey("/Resources"), start, dpi, depth + 1, found);
            QPDFPageObjectHelper(object).parseContents(&inner);
        }
    }

    QPDFObjectHandle resources;
    Matrix ctm;
    std::vector<Matrix> saved;
    std::vector<QPDFObjectHandle> operands;
    int dpi;
    int depth;
    QSet<QString> &found;
};

void check_boxes(QPDF &pdf, QStringList &problems)
{
    int number = 0;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        // The helper falls back to another box when a page has no trim box, so a missing one shows
        // only in the page's own dictionary.
        const QPDFObjectHandle trim_box = page.getTrimBox(false, false);
        if (!page.getObjectHandle().hasKey("/TrimBox")) {
            problems << QStringLiteral("page %1 has no trim box").arg(number);
            continue;
        }
        const Rect media = rect_of(page.getMediaBox());
        const Rect bleed = rect_of(page.getBleedBox());
        const Rect trim = rect_of(trim_box);
        if (!media.holds(bleed))
            problems << QStringLiteral("the bleed box of page %1 is not inside its media box").arg(number);
        if (!bleed.holds(trim))
            problems << QStringLiteral("the trim box of page %1 is not inside its bleed box").arg(number);
    }
}

void check_intent(QPDF &pdf, QStringList &problems)
{
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    if (intents.isArray())
        for (QPDFObjectHandle intent : intents.aitems())
            if (intent.isDictionary() && is_named(intent, "/S", "/GTS_PDFX")) {
                QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
                // /N is the profile's number of components, 4 for CMYK. The first PDF/X intent
                // settles the matter; later ones are not looked at.
                if (!profile.isStream() || profile.getDict().getKey("/N").getIntValue() != 4)
                    problems << QStringLiteral("the output intent carries no CMYK profile");
                return;
            }
    problems << QStringLiteral("it has no PDF/X output intent");
}

void check_resources(QPDF &pdf, QSet<QString> &found)
{
    cmykfiles::each_dictionary(pdf, [&](QPDFObjectHandle object, QPDFObjectHandle dict) {
        const bool stream = object.isStream();
        const QString group = is_named(dict, "/S", "/Transparency") ? unprintable(dict.getKey("/CS")) : QString();
        if (!group.isEmpty())
            found << QStringLiteral("a transparency group blends in %1").arg(group);
        // Under this key a resource dictionary holds a dictionary of named spaces, an image or a
        // shading the space itself.
        QPDFObjectHandle spaces = dict.getKey("/ColorSpace");
        if (spaces.isDictionary()) {
            for (auto named : spaces.ditems())
                if (!unprintable(named.second).isEmpty())
                    found << QStringLiteral("a colour space in %1 is named in the resources")
                                 .arg(unprintable(named.second));
        } else if (!unprintable(spaces).isEmpty()) {
            const QString what = stream && is_named(dict, "/Subtype", "/Image") ? QStringLiteral("an image")
                                 : dict.hasKey("/ShadingType")                  ? QStringLiteral("a shading")
                                                                                : QStringLiteral("a colour space");
            found << QStringLiteral("%1 is in %2").arg(what, unprintable(spaces));
        }
    });
}

void check_fonts(QPDF &pdf, QSet<QString> &found)
{
    // A font program sits under one of three keys, depending on its format; any one of them will
    // do.
    const auto embedded = [](QPDFObjectHandle font) {
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        return descriptor.isDictionary()
               && (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2")
                   || descriptor.hasKey("/FontFile3"));
    };
    // Goes through the file's objects rather than the pages' resources, so a composite font's
    // descendant is met as an object of its own.
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !is_named(object, "/Type", "/Font"))
            continue;
        // A Type 3 font's glyphs are drawings of the file itself; a composite font's are its descendant's.
        if (is_named(object, "/Subtype", "/Type3") || is_named(object, "/Subtype", "/Type0"))
            continue;
        if (!embedded(object)) {
            QPDFObjectHandle name = object.getKey("/BaseFont");
            found << QStringLiteral("the font %1 is not embedded")
                         .arg(name.isName() ? QString::fromStdString(name.getName().substr(1)) : QStringLiteral("?"));
        }
    }
}

}  // namespace

QStringList problems(const QString &path, int dpi)
{
    QStringList problems;
    QPDF pdf;
    quietpdf::silence(pdf);
    try {
        pdf.processFile(QFile::encodeName(path).constData());
        if (pdf.isEncrypted())
            problems << QStringLiteral("it is encrypted");
        check_intent(pdf, problems);
        check_boxes(pdf, problems);
        QSet<QString> found;
        check_resources(pdf, found);
        check_fonts(pdf, found);
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // Resources may be inherited from the page tree, which getAttribute() follows. A page
            // starts from the identity, so lengths come out in points.
            ContentCheck check(page.getAttribute("/Resources", false), Matrix(), dpi, 0, found);
            page.parseContents(&check);
        }
        // A QSet has no fixed order: sorting gives the same file the same list on every run.
        QStringList sorted(found.cbegin(), found.cend());
        sorted.sort();
        problems += sorted;
    } catch (const std::exception &error) {
        // Sentences already in the list stay; those still in found are gone with the try block.
        problems << QStringLiteral("it does not read as a PDF: %1").arg(QString::fromUtf8(error.what()));
    }
    return problems;
}

}  // namespace pdfxpreflight
