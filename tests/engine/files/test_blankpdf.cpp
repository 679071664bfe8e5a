// Whether a PDF paints anything: what its pages' content and the forms they place do, never a
// guess from a file that cannot be read.
#include "engine/files/blankpdf.h"

#include "engine/files/quietpdf.h"

#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <string>

namespace {

// A one-page PDF with content, whose resources place /Blank (a form painting nothing), /Drawn (a
// form stroking a line, inside a form) and /Photo (an image).
void write_page(const QString &path, const std::string &content)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle blank = pdf.newStream("q Q");
    blank.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
    QPDFObjectHandle line = pdf.newStream("0 0 m 10 10 l S");
    line.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
    QPDFObjectHandle drawn = pdf.newStream("/Line Do");
    drawn.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
    drawn.getDict().replaceKey("/Resources", QPDFObjectHandle::newDictionary(
                                                 {{"/XObject", QPDFObjectHandle::newDictionary({{"/Line", line}})}}));
    QPDFObjectHandle photo = pdf.newStream(std::string(3, '\x7f'));
    photo.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 10 10] >>"));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary(
                                      {{"/XObject", QPDFObjectHandle::newDictionary(
                                                        {{"/Blank", blank}, {"/Drawn", drawn}, {"/Photo", photo}})}}));
    page.replaceKey("/Contents", pdf.newStream(content));
    pdf.addPage(page, false);
    // The writer keeps the name until it writes: it must outlive the writer.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

TEST(BlankPdf, OnlyAPageThatPaintsNothingIsBlank)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    const struct {
        const char *name;
        std::string content;
        bool blank;
    } cases[] = {
        // As Inkscape writes an object with no fill and no stroke.
        {"a matrix and nothing more", "1 0 0 -1 0 7.5 cm\nq\nQ\n", true},
        {"a path that is never painted", "0 0 10 10 re n", true},
        {"a colour set and nothing painted", "0.2 0.7 0.2 rg", true},
        {"a filled path", "0.2 0.7 0.2 rg 0 0 10 10 re f", false},
        {"a stroked path", "0 0 m 10 10 l S", false},
        {"a shading", "/Sh0 sh", false},
        {"text", "BT /F1 12 Tf (x) Tj ET", false},
        {"a form painting nothing", "/Blank Do", true},
        {"a form placing one that strokes", "/Drawn Do", false},
        {"an image", "/Photo Do", false},
        {"an image inside the content", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI", false},
        {"a name nothing answers", "/Missing Do", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_page(path, c.content);
        EXPECT_EQ(blankpdf::paints_nothing(path), c.blank);
    }

    // What cannot be read is not said to be blank.
    QFile text(dir.filePath(QStringLiteral("text.pdf")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a PDF");
    text.close();
    EXPECT_FALSE(blankpdf::paints_nothing(text.fileName()));
    EXPECT_FALSE(blankpdf::paints_nothing(dir.filePath(QStringLiteral("missing.pdf"))));
}

}  // namespace
