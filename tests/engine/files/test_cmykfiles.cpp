// The finishing of Ghostscript's CMYK files, on small documents made here; the real files are
// checked in test_ghostscriptbatch and test_outsideprograms.
#include "engine/error.h"
#include "engine/files/cmykfiles.h"
#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// A colour space made in the document that uses it: ICC profiles are streams of their own.
using SpaceMaker = std::function<QPDFObjectHandle(QPDF &)>;

QPDFObjectHandle parsed(const char *text) { return QPDFObjectHandle::parse(text); }

QPDFObjectHandle icc(QPDF &pdf, int channels, const char *alternate)
{
    QPDFObjectHandle profile = pdf.newStream(std::string(128, '\0'));
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(channels));
    profile.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName(alternate));
    QPDFObjectHandle space = QPDFObjectHandle::newArray();
    space.appendItem(QPDFObjectHandle::newName("/ICCBased"));
    space.appendItem(profile);
    return space;
}

struct SpaceCase {
    const char *name;
    SpaceMaker space;
    bool rgb;
};

const SpaceCase space_cases[] = {
    {"DeviceCMYK", [](QPDF &) { return parsed("/DeviceCMYK"); }, false},
    {"DeviceGray", [](QPDF &) { return parsed("/DeviceGray"); }, false},
    {"DeviceRGB", [](QPDF &) { return parsed("/DeviceRGB"); }, true},
    {"CalRGB", [](QPDF &) { return parsed("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"); }, true},
    {"CalGray", [](QPDF &) { return parsed("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"); }, false},
    {"ICC, three channels", [](QPDF &pdf) { return icc(pdf, 3, "/DeviceRGB"); }, true},
    {"ICC, four channels", [](QPDF &pdf) { return icc(pdf, 4, "/DeviceCMYK"); }, false},
    {"indexed over RGB", [](QPDF &) { return parsed("[/Indexed /DeviceRGB 1 <ff000000ff00>]"); }, true},
    {"pattern over RGB", [](QPDF &) { return parsed("[/Pattern /DeviceRGB]"); }, true},
    {"pattern of its own colours", [](QPDF &) { return parsed("[/Pattern]"); }, false},
    {"indexed over CMYK", [](QPDF &) { return parsed("[/Indexed /DeviceCMYK 0 <00000000>]"); }, false},
    {"spot colour with an RGB alternate",
     [](QPDF &) { return parsed("[/Separation /Gold /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]"); }, true},
    {"spot colour with a CMYK alternate",
     [](QPDF &) { return parsed("[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>]"); }, false},
};

// Where a colour space can sit in a page, each given the space to put there.
struct Place {
    const char *name;
    std::function<void(QPDF &, QPDFObjectHandle page, QPDFObjectHandle space)> put;
    bool group;  // the space is a transparency group's, which blend_in_cmyk sets
};

QPDFObjectHandle group(QPDFObjectHandle space)
{
    QPDFObjectHandle dictionary = parsed("<< /Type /Group /S /Transparency /I true >>");
    dictionary.replaceKey("/CS", space);
    return dictionary;
}

const Place places[] = {
    {"the page's group",
     [](QPDF &, QPDFObjectHandle page, QPDFObjectHandle space) { page.replaceKey("/Group", group(space)); }, true},
    {"a form's group",
     [](QPDF &pdf, QPDFObjectHandle page, QPDFObjectHandle space) {
         QPDFObjectHandle form = pdf.newStream("0 0 m 1 1 l S");
         form.getDict().replaceKey("/Type", parsed("/XObject"));
         form.getDict().replaceKey("/Subtype", parsed("/Form"));
         form.getDict().replaceKey("/BBox", parsed("[0 0 10 10]"));
         form.getDict().replaceKey("/Group", pdf.makeIndirectObject(group(space)));
         page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm0", form}}));
     },
     true},
    {"an image",
     [](QPDF &pdf, QPDFObjectHandle page, QPDFObjectHandle space) {
         QPDFObjectHandle image = pdf.newStream(std::string(4, '\x7f'));
         image.getDict().replaceKey("/Subtype", parsed("/Image"));
         image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
         image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
         image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
         image.getDict().replaceKey("/ColorSpace", space);
         page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im0", image}}));
     },
     false},
    {"the page's resources",
     [](QPDF &, QPDFObjectHandle page, QPDFObjectHandle space) {
         page.getKey("/Resources").replaceKey("/ColorSpace", QPDFObjectHandle::newDictionary({{"/C0", space}}));
     },
     false},
    {"a shading",
     [](QPDF &, QPDFObjectHandle page, QPDFObjectHandle space) {
         QPDFObjectHandle shading = parsed("<< /ShadingType 2 /Coords [0 0 1 0] >>");
         shading.replaceKey("/ColorSpace", space);
         page.getKey("/Resources").replaceKey("/Shading", QPDFObjectHandle::newDictionary({{"/Sh0", shading}}));
     },
     false},
};

// A one-page document whose content stream draws in RGB: operators in a content stream are no
// colour space of the document's, and print checks convert them with the page.
void one_page(QPDF &pdf)
{
    pdf.emptyPDF();
    QPDFObjectHandle page = pdf.makeIndirectObject(parsed("<< /Type /Page /MediaBox [0 0 10 10] /Resources << >> >>"));
    page.replaceKey("/Contents", pdf.newStream("/DeviceRGB cs 1 0 0 sc 0 0 10 10 re f"));
    pdf.addPage(page, false);
}

std::string group_space(QPDF &pdf)
{
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        for (QPDFObjectHandle found :
             {dictionary, dictionary.isDictionary() ? dictionary.getKey("/Group") : dictionary})
            if (found.isDictionary() && found.getKey("/S").isName() && found.getKey("/S").getName() == "/Transparency")
                return found.getKey("/CS").unparse();
    }
    return {};
}

TEST(CmykFiles, RgbIsSeenWhereverAColourSpaceSitsAndGroupsBlendInCmyk)
{
    for (const Place &place : places) {
        for (const SpaceCase &c : space_cases) {
            const std::string label = std::string(c.name) + " in " + place.name;
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            one_page(pdf);
            QPDFObjectHandle space = c.space(pdf);
            const std::string before = space.unparse();
            place.put(pdf, pdf.getAllPages().front(), space);
            EXPECT_EQ(cmykfiles::names_rgb(pdf), c.rgb) << label;
            const bool blends = place.group && c.rgb;
            EXPECT_EQ(cmykfiles::blend_in_cmyk(pdf), blends ? 1 : 0) << label;
            // Only a group's blending space changes; an image's or a shading's colours are their own.
            EXPECT_EQ(cmykfiles::names_rgb(pdf), c.rgb && !place.group) << label;
            if (place.group) {
                EXPECT_EQ(group_space(pdf), blends ? "/DeviceCMYK" : before) << label;
            }
            // Reading past the end of a space's array is a warning of the reader's.
            EXPECT_FALSE(pdf.anyWarnings()) << label;
        }
    }
}

// A temporary folder with a PDF written by the library, as a test's fixture.
class FinishPdf : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("object-CMYK.pdf")); }

    // The document of one_page() with a group on the page and one blending in RGB on a form when
    // form is set, its objects packed into object streams when packed is set.
    void write(bool packed, const char *page_space = "/DeviceRGB", bool form = true)
    {
        QPDF pdf;
        one_page(pdf);
        QPDFObjectHandle page = pdf.getAllPages().front();
        if (form)
            places[1].put(pdf, page, parsed("/DeviceRGB"));
        page.replaceKey("/Group", group(parsed(page_space)));
        // The writer keeps the name's pointer until it has written.
        const QByteArray name = QFile::encodeName(path());
        QPDFWriter writer(pdf, name.constData());
        writer.setObjectStreamMode(packed ? qpdf_o_generate : qpdf_o_disable);
        writer.write();
    }
};

TEST_F(FinishPdf, GroupsInObjectStreamsBlendInCmykAndTheStreamsStay)
{
    for (const bool packed : {false, true}) {
        write(packed);
        const QByteArray before = filechecks::read_file(path());
        // Compressed, the groups are invisible to a scan of the file's bytes.
        ASSERT_EQ(before.contains("/ObjStm"), packed);
        ASSERT_EQ(before.contains("/DeviceRGB"), !packed);
        const auto raw_content = [](const QString &file) {
            QPDF pdf;
            pdf.processFile(QFile::encodeName(file).constData());
            QPDFObjectHandle page = pdf.getAllPages().front();
            const auto data = page.getKey("/Contents").getRawStreamData();
            return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        };
        const std::string content = raw_content(path());
        QStringList warnings;
        EXPECT_FALSE(cmykfiles::finish_pdf(path(), [&](const QString &w) { warnings << w; })) << packed;
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

        QPDF pdf;
        pdf.processFile(QFile::encodeName(path()).constData());
        EXPECT_FALSE(pdf.anyWarnings());
        EXPECT_FALSE(cmykfiles::names_rgb(pdf));
        QPDFObjectHandle page = pdf.getAllPages().front();
        EXPECT_EQ(page.getKey("/Group").getKey("/CS").unparse(), "/DeviceCMYK");
        QPDFObjectHandle form = page.getKey("/Resources").getKey("/XObject").getKey("/Fm0");
        EXPECT_EQ(form.getDict().getKey("/Group").getKey("/CS").unparse(), "/DeviceCMYK");
        EXPECT_EQ(filechecks::read_file(path()).contains("/ObjStm"), packed);
        // The page is drawn as it was, from the same bytes.
        EXPECT_EQ(raw_content(path()), content);
        // Nothing is left beside the file.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"object-CMYK.pdf"});
    }
}

TEST_F(FinishPdf, FileWithNothingToSetStaysAsItWas)
{
    write(false, "/DeviceCMYK", false);
    const QByteArray before = filechecks::read_file(path());
    EXPECT_FALSE(cmykfiles::finish_pdf(path()));
    EXPECT_EQ(filechecks::read_file(path()), before);
}

TEST_F(FinishPdf, DamageIsWarnedAboutAndAFileThatIsNoPdfFails)
{
    write(false);
    // A wrong start of the cross-reference table: the reader finds the objects anyway and says so.
    QByteArray damaged = filechecks::read_file(path());
    const int at = damaged.lastIndexOf("startxref\n");
    ASSERT_GT(at, 0);
    damaged = damaged.left(at) + "startxref\n17\n%%EOF\n";
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();
    QStringList warnings;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cmykfiles::finish_pdf(path(), [&](const QString &w) { warnings << w; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(warnings.isEmpty());
    for (const QString &warning : warnings)
        EXPECT_FALSE(warning.contains(path())) << warning.toStdString();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("%!PS-Adobe-3.0\nshowpage\n");
    file.close();
    testing::internal::CaptureStderr();
    try {
        cmykfiles::finish_pdf(path());
        ADD_FAILURE() << "a PostScript file read as a PDF";
    } catch (const TesviraOutputError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("does not read as a PDF"))) << error.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct BoxCase {
    const char *name;
    QByteArray box_lines;
    double width, height;
    bool fitted;
    QByteArray expected;
};

TEST(CmykFiles, EpsBoxIsCutToThePage)
{
    const BoxCase cases[] = {
        {"text's font boxes", "%%BoundingBox: -32 -14 190 38\n%%HiResBoundingBox: -31.60 -13.50 189.60 37.40\n", 154,
         24, true, "%%BoundingBox: 0 0 154 24\n%%HiResBoundingBox: 0.00 0.00 154.00 24.00\n"},
        {"ink inside the page stays", "%%BoundingBox: 2 3 70 40\n%%HiResBoundingBox: 2.50 3.20 69.10 39.90\n", 75, 45,
         true, "%%BoundingBox: 2 3 70 40\n%%HiResBoundingBox: 2.50 3.20 69.10 39.90\n"},
        {"integer box alone", "%%BoundingBox: -2 -4 30 225\n", 30, 225, true, "%%BoundingBox: 0 0 30 225\n"},
        {"no box", "%%Title: x\n", 30, 225, false, "%%Title: x\n"},
        {"nothing on the page", "%%BoundingBox: 40 50 60 70\n", 30, 30, false, "%%BoundingBox: 40 50 60 70\n"},
    };
    const QByteArray head = "%!PS-Adobe-3.0 EPSF-3.0\n";
    const QByteArray rest = "%%EndComments\n%%BoundingBox: 1 2 3 4\n%%EOF\n";
    for (const BoxCase &c : cases) {
        QByteArray eps = head + c.box_lines + rest;
        EXPECT_EQ(cmykfiles::fit_box_to_page(eps, c.width, c.height), c.fitted) << c.name;
        // Only the header's lines change; a box line in the body is the page's own business.
        EXPECT_EQ(eps, head + c.expected + rest) << c.name;
    }
}

}  // namespace
