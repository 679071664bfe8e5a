/*
 * Reads the content streams of a PDF's pages and stops at the first operator that puts something
 * on the page. paints_nothing runs one PaintFinder over each page; when that meets a "Do" operator
 * it looks the name up in the resources at hand and runs another finder over a placed form.
 * Whatever cannot be judged counts as painting, so that true is returned only for a file read to
 * its end.
 */
#include "engine/files/blankpdf.h"

#include "engine/files/quietpdf.h"

#include <QFile>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <set>
#include <string>

namespace {

// Forms within forms deeper than this are taken to paint: a file that nests them so is no blank one.
constexpr int deepest_form = 8;

// The parser hands over operands before their operator, so the finder keeps the last operand until
// the operator comes. Once painted is set it stays set, and later objects are passed over.
class PaintFinder : public QPDFObjectHandle::ParserCallbacks
{
public:
    PaintFinder(QPDFObjectHandle resources, int depth) : resources(std::move(resources)), depth(depth) {}

    bool painted = false;

    void handleObject(QPDFObjectHandle object) override
    {
        if (painted)
            return;
        if (object.isInlineImage()) {
            painted = true;
            return;
        }
        if (!object.isOperator()) {
            last_operand = object;
            return;
        }
        // Paths, clips, colours and matrices are not listed: "W n" sets a clip and paints nothing.
        static const std::set<std::string> painting = {"f", "F",  "f*", "B",  "B*", "b",  "b*", "S",
                                                       "s", "sh", "Tj", "TJ", "'",  "\"", "BI", "EI"};
        const std::string op = object.getOperatorValue();
        if (painting.count(op) != 0)
            painted = true;
        else if (op == "Do")
            painted = placed_paints();
    }
    void handleEOF() override {}

private:
    // Looks up the name before "Do" and tells whether that object paints: an image does, a form
    // does if its own content does.
    bool placed_paints()
    {
        if (!last_operand.isName())
            return true;
        QPDFObjectHandle objects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
        QPDFObjectHandle placed = objects.isDictionary() ? objects.getKey(last_operand.getName()) : QPDFObjectHandle();
        if (!placed.isStream())
            return false;  // places nothing that is there
        QPDFObjectHandle dict = placed.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        // The page is depth 0, so eight levels of forms are read and a ninth counts as painting.
        // This also ends the recursion of a form that places itself.
        if (!subtype.isName() || subtype.getName() != "/Form" || depth >= deepest_form)
            return true;
        // A form's names are looked up in its own resources, not in the page's.
        PaintFinder inner(dict.getKey("/Resources"), depth + 1);
        QPDFPageObjectHelper(placed).parseContents(&inner);
        return inner.painted;
    }

    QPDFObjectHandle resources;
    QPDFObjectHandle last_operand;
    int depth;
};

}  // namespace

namespace blankpdf {

bool paints_nothing(const QString &path)
{
    try {
        QPDF pdf;
        quietpdf::silence(pdf);
        pdf.processFile(QFile::encodeName(path).constData());
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        // With no page to look at, nothing shows that the file is blank.
        if (pages.empty())
            return false;
        for (const QPDFPageObjectHelper &page : pages) {
            QPDFPageObjectHelper each = page;
            // The resources may be inherited from the page tree, which getAttribute follows.
            PaintFinder finder(each.getAttribute("/Resources", false), 0);
            each.parseContents(&finder);
            if (finder.painted)
                return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace blankpdf
