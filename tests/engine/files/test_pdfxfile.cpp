// The print-ready file on small PDFs written here, as Inkscape writes them: the colour conversion
// (operators, shadings, images, groups, named spaces), black in black ink, and the preflight's
// verdict on files that pass and files that do not.
#include "engine/error.h"
#include "engine/files/cmykconversion.h"
#include "engine/files/iccprofile.h"
#include "engine/files/pdfxfile.h"
#include "engine/files/pdfxpreflight.h"
#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

namespace {

// Asks Ghostscript for its profile folder and the name of its default CMYK profile, so the tests
// need no profile of their own. The PostScript duplicates the parameter dictionary because each
// get uses up one copy, and prints a line break between the two values. With fewer than two lines
// in the answer the result is a null string.
QString ghostscript_profile()
{
    const QByteArray answer = filechecks::run("gs", {"-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-c",
                                                     "currentuserparams dup /ICCProfilesDir get print (\\n) print "
                                                     "/DefaultCMYKProfile get print quit"})
                                  .out;
    const QList<QByteArray> lines = answer.split('\n');
    return lines.size() < 2 ? QString() : QDir(QString::fromUtf8(lines[0])).filePath(QString::fromUtf8(lines[1]));
}

// Decodes the stream through all its filters, lossy ones included, so sizes and searches apply to
// the plain data. The length comes from the buffer, so zero bytes in image samples do not end the
// string.
std::string bytes_of(QPDFObjectHandle stream)
{
    const auto data = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// A page of 100 x 50 pt as Inkscape draws one: RGB fills and strokes, a named RGB space, an axial
// RGB shading, an RGB image of 4 x 2 pixels placed over image_width pt, a group blending in RGB.
void write_rgb_pdf(const QString &path, double image_width = 2)
{
    QPDF pdf;
    pdf.emptyPDF();
    const auto parse = [](const char *text) { return QPDFObjectHandle::parse(text); };
    // A function of type 2 with N 1 blends in a straight line from C0 to C1. The conversion test
    // later expects another type in its place.
    QPDFObjectHandle shading = parse(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.5 1] /C1 [1 0.5 0] /N 1 >> >>");
    // 4 x 2 pixels of 3 bytes make 24. The length is spelled out because the samples contain zero
    // bytes, at which a plain literal would end.
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf,
                                                         std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80"
                                                                     "\x00\x00\x00\xff\xff\xff\x10\x20\x30\x40\x50\x60",
                                                                     24));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(4));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(2));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Shading", QPDFObjectHandle::newDictionary({{"/sh1", pdf.makeIndirectObject(shading)}}));
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/im1", image}}));
    // /CS0 is just another name for DeviceRGB, so content that uses it sets RGB colours without
    // saying so.
    resources.replaceKey("/ColorSpace", QPDFObjectHandle::newDictionary({{"/CS0", parse("/DeviceRGB")}}));
    // The first matrix turns the page upside down, y to 50 - y, so that it counts from the top.
    // The lines then set colours in three ways: by rg and RG, through the named space, and with
    // the device space given to CS. The image is drawn image_width pt wide and 1 pt high; q and Q
    // keep its matrix and the clip of the shading from reaching further.
    const std::string content =
        "1 0 0 -1 0 50 cm\n0 0 0 rg 0.2 0.4 0.6 RG\n0 0 10 10 re B\n"
        "q 0.5 0.5 0.5 rg /CS0 cs 0.9 0.1 0.1 sc 10 0 10 10 re f Q\n"
        "/DeviceRGB CS 0 0 0 SC 20 0 10 10 re S\n"
        "q 0 0 100 20 re W n /sh1 sh Q\n"
        "q "
        + std::to_string(image_width) + " 0 0 1 40 30 cm /im1 Do Q\n";
    // The transparency group names RGB as its blending space, a use of RGB that is found in the
    // page's dictionary and not in its content.
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 100 50] /Group << /S /Transparency /CS /DeviceRGB /I true >> >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // The writer keeps the name until it writes.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

TEST(CmykConversion, GreysBecomeBlackInkAloneAndColoursGoThroughTheProfile)
{
    CmykConversion conversion(IccProfile::read(ghostscript_profile()).bytes());
    // black_only expects no cyan, magenta or yellow at all; white fits too, as it takes no ink.
    // The last case is off grey by 0.01 in blue and must already count as a colour.
    const struct Case {
        double r, g, b;
        bool black_only;
    } cases[] = {{0, 0, 0, true},  {1, 1, 1, true},      {0.5, 0.5, 0.5, true},  {0.2, 0.2, 0.2, true},
                 {1, 0, 0, false}, {0.1, 0.5, 1, false}, {0.5, 0.5, 0.51, false}};
    for (const Case &c : cases) {
        const auto cmyk = conversion.cmyk(c.r, c.g, c.b);
        const bool no_colour = cmyk[0] == 0 && cmyk[1] == 0 && cmyk[2] == 0;
        EXPECT_EQ(no_colour, c.black_only) << c.r << ' ' << c.g << ' ' << c.b;
    }
    // The result is ordered cyan, magenta, yellow, black, with 1 for full ink and 0 for none.
    EXPECT_EQ(conversion.cmyk(0, 0, 0)[3], 1);
    EXPECT_EQ(conversion.cmyk(1, 1, 1)[3], 0);
    // Lighter greys take less ink.
    EXPECT_GT(conversion.cmyk(0.2, 0.2, 0.2)[3], conversion.cmyk(0.5, 0.5, 0.5)[3]);
    EXPECT_GT(conversion.cmyk(0.5, 0.5, 0.5)[3], conversion.cmyk(0.8, 0.8, 0.8)[3]);
    // Red prints in magenta and yellow.
    const auto red = conversion.cmyk(1, 0, 0);
    // The limits are loose because the exact amounts depend on the profile that comes with the
    // installed Ghostscript.
    EXPECT_GT(red[1], 0.7);
    EXPECT_GT(red[2], 0.7);
    EXPECT_LT(red[0], 0.2);
}

TEST(PdfxFile, RgbPageBecomesCmykWithItsBoxesAndPassesThePreflight)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("rgb.pdf");
    const QString target = folder.filePath("print.pdf");
    write_rgb_pdf(source);
    // Before: everything a press refuses.
    const QStringList before = pdfxpreflight::problems(source, 96);
    // The list is searched and not compared as a whole, so further problems in the source do not
    // matter. The image, at 144 ppi, lies above the 96 asked for.
    for (const char *expected :
         {"it has no PDF/X output intent", "page 1 has no trim box", "a colour is set in RGB in the page's content",
          "an image is in RGB", "a shading is in RGB", "a transparency group blends in RGB"})
        EXPECT_TRUE(before.contains(QLatin1String(expected))) << expected << "\n" << before.join('\n').toStdString();

    const IccProfile profile = IccProfile::read(ghostscript_profile());
    // The 10 is the bleed in pt, which the boxes below show.
    PdfxFile({profile.bytes(), profile.description(), 10, true}).make(source, target, "Sample");
    EXPECT_EQ(pdfxpreflight::problems(target, 96), QStringList());

    QPDF pdf;
    pdf.processFile(QFile::encodeName(target).constData());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    const auto rect = [&](const char *key) {
        const auto r = page.getKey(key).getArrayAsRectangle();
        return std::vector<double>{r.llx, r.lly, r.urx, r.ury};
    };
    // The source page of 100 x 50 becomes the bleed box unchanged, and the trim box lies 10 pt
    // inside it on each side: 100 - 10 = 90 and 50 - 10 = 40. The bleed is therefore taken from
    // the drawing and not added around it.
    EXPECT_EQ(rect("/BleedBox"), (std::vector<double>{0, 0, 100, 50}));
    EXPECT_EQ(rect("/TrimBox"), (std::vector<double>{10, 10, 90, 40}));
    EXPECT_LT(rect("/MediaBox")[0], -20);  // the slug holding the marks
    // The content's colours, one by one: black and grey in black ink, the rest in four.
    std::string content;
    // A page's content can be split over several streams, so they are joined before the search.
    for (QPDFObjectHandle stream : QPDFPageObjectHelper(page).getPageContents())
        content += bytes_of(stream);
    // "/CS0 cs" stays as it was, since a named space can be changed in the resources, while a
    // device space named in the content has to be rewritten there. Black then takes four numbers:
    // "0 0 0 SC" becomes "0 0 0 1 SC".
    for (const char *expected : {"0 0 0 1 k", "/CS0 cs", "/DeviceCMYK CS", "0 0 0 1 SC", "/TesviraRegistration CS"})
        EXPECT_NE(content.find(expected), std::string::npos) << expected << "\n" << content;
    // The leading space makes this match the operator after its last number. One rg or RG left
    // over would be a colour still in RGB.
    EXPECT_EQ(content.find(" rg"), std::string::npos) << content;
    EXPECT_EQ(content.find(" RG"), std::string::npos) << content;
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle shading = resources.getKey("/Shading").getKey("/sh1");
    EXPECT_EQ(shading.getKey("/ColorSpace").getName(), "/DeviceCMYK");
    // Type 0 is a table of samples. It can hold converted colours between the two ends, which a
    // straight blend of the converted ends would miss.
    EXPECT_EQ(shading.getKey("/Function").getDict().getKey("/FunctionType").getIntValue(), 0);
    QPDFObjectHandle image = resources.getKey("/XObject").getKey("/im1");
    EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), "/DeviceCMYK");
    const std::string samples = bytes_of(image);
    // Four inks per pixel instead of three colours: 32 bytes where the source had 24. The data is
    // decoded first, so compression does not affect the count.
    ASSERT_EQ(samples.size(), 4u * 2 * 4);
    EXPECT_EQ(page.getKey("/Group").getKey("/CS").getName(), "/DeviceCMYK");
}

TEST(PdfxFile, PreflightRefusesAnImageBelowTheRunsResolutionAndABleedLargerThanTheObject)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("rgb.pdf");
    const QString target = folder.filePath("print.pdf");
    // 4 pixels over 2 pt: 144 ppi.
    write_rgb_pdf(source, 2);
    const IccProfile profile = IccProfile::read(ghostscript_profile());
    // No bleed here, which leaves the image's resolution as the one thing that the two calls below
    // can disagree on.
    const PdfxFile print({profile.bytes(), profile.description(), 0, false});
    print.make(source, target, "Sample");
    // An image exactly at the limit passes. In height it comes to the same 144 ppi, with 2 pixels
    // over 1 pt.
    EXPECT_EQ(pdfxpreflight::problems(target, 144), QStringList());
    EXPECT_EQ(pdfxpreflight::problems(target, 300),
              QStringList{"an image of 4 x 2 pixels is placed at 144 ppi, below the run's 300 dpi"});

    // 25 pt from both sides use up the page's whole height, 50 - 2 * 25 = 0, so no trim box is
    // left and make has to throw.
    const PdfxFile wide({profile.bytes(), profile.description(), 25, false});
    EXPECT_THROW(wide.make(source, target, "Sample"), TesviraOutputError);
}

}  // namespace
