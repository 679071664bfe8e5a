// Files that show what the drawing shows, as a user runs the command: a masked object under a
// group that scales it, an id Inkscape's export cannot be given, and a PDF that shows otherwise
// than the object's picture failing with both named. Real Inkscape and Ghostscript.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include "engine/files/picturecheck.h"
#include "engine/files/rasterimage.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace headless;

const QString scaled_effects = QStringLiteral(TESVIRA_FIXTURES_DIR "/documents/scaledeffects.svg");

// The first page of a PDF or EPS as Ghostscript draws it at 96 dpi.
RasterImage drawn(const QString &file, const QString &png)
{
    QStringList args{"-q",
                     "-dSAFER",
                     "-dBATCH",
                     "-dNOPAUSE",
                     "-sDEVICE=pngalpha",
                     "-r96",
                     "-dTextAlphaBits=4",
                     "-dGraphicsAlphaBits=4"};
    if (file.endsWith(".eps"))
        args << "-dEPSCrop";
    args << "-sOutputFile=" + png << file;
    EXPECT_EQ(filechecks::run("gs", args).exit_code, 0) << file.toStdString();
    return RasterImage::from_png(png);
}

TEST(HeadlessFidelity, MaskedObjectsUnderScaledGroupsAndOddIdsComeOutWhole)
{
    Sandbox box;
    // The group "sheet" itself is left out: it scales the masked object inside it, which Inkscape
    // draws wrong in a PDF or EPS: the check fails those two files.
    const Outcome outcome = box.run({scaled_effects, "-p", "^(masked|clipped|filtered|size;weight)$", "--png", "--pdf",
                                     "--eps", "--svg", "--colorspace", "rgb", "--overview", "-o", "out"});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const QString out = box.work() + "/out/";
    for (const char *id : {"masked", "clipped", "filtered", "size;weight"}) {
        SCOPED_TRACE(id);
        const RasterImage png = RasterImage::from_png(out + "PNG/" + id + ".png");
        for (const char *type : {"pdf", "eps"}) {
            const QString file = out + QString(type).toUpper() + "/" + id + "." + type;
            ASSERT_TRUE(QFileInfo(file).isFile()) << type;
            EXPECT_TRUE(PictureCheck::same(png, drawn(file, box.work() + "/drawn.png"))) << type;
        }
    }
    // The id is the object's own in every file name, the plain SVG, the manifest and the progress.
    EXPECT_TRUE(filechecks::read_file(out + "SVG/size;weight.svg").contains("id=\"size;weight\""));
    EXPECT_FALSE(filechecks::read_file(out + "SVG/size;weight.svg").contains("tesvira-id-"));
    EXPECT_TRUE(filechecks::read_file(out + ".tesvira-manifest.json").contains("PDF/size;weight.pdf"));
    EXPECT_TRUE(outcome.err.contains("size;weight.pdf")) << outcome.err.toStdString();
    EXPECT_TRUE(filechecks::read_file(out + "index.html").contains("size;weight.pdf"));
}

TEST(HeadlessFidelity, AVectorFileThatShowsOtherwiseFailsNamingBoth)
{
    Sandbox box;
    const QString drawing = box.work() + "/clipped-sheet.svg";
    // The group that scales the masked object has a clip of its own: its transform cannot move,
    // and Inkscape draws the mask at the wrong scale. The plain square pays for no check.
    write_file(drawing,
               "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><defs>"
               "<mask id='m'><rect width='80' height='80' fill='#fff'/></mask>"
               "<clipPath id='c'><rect width='400' height='400'/></clipPath></defs>"
               "<g transform='translate(4,4) scale(0.5)' clip-path='url(#c)'>"
               "<g id='masked' mask='url(#m)'><rect width='80' height='80' fill='#c33'/></g></g>"
               "<rect id='plain' x='100' y='10' width='40' height='40' fill='#36c'/>"
               "<style>.a + .a { fill: red }</style><rect id='odd;one' class='a' x='150' y='10' width='9' "
               "height='9'/></svg>");
    const Outcome outcome = box.run(
        {drawing, "-p", ".", "--png", "--pdf", "--colorspace", "rgb", "--overview", "-o", "out"});
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    const QString out = box.work() + "/out/";
    EXPECT_TRUE(outcome.err.contains("  masked pdf: " + out + "PDF/masked.pdf does not show what " + out
                                     + "PNG/masked.png shows"))
        << outcome.err.toStdString();
    // The ';' id has no document of its own here: it is refused, saying why.
    EXPECT_TRUE(outcome.err.contains("  odd;one png: Inkscape cannot export an id with ';' from the whole drawing"))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(".a + .a")) << outcome.err.toStdString();
    EXPECT_EQ(entries(out + "PDF"), QStringList{"plain.pdf"});
    EXPECT_EQ(entries(out + "PNG"), (QStringList{"masked.png", "plain.png"}));
    // The overview links no file that was not delivered.
    const QByteArray overview = filechecks::read_file(out + "index.html");
    EXPECT_FALSE(overview.contains("PDF/masked.pdf\"")) << overview.toStdString();
    const QByteArray log = filechecks::read_file(out + "tesvira.log");
    EXPECT_TRUE(log.contains("PDF/masked.pdf checked against its picture")) << log.toStdString();
    EXPECT_FALSE(log.contains("plain.pdf checked")) << log.toStdString();

    // With --verify every vector file is compared, the plain one too.
    const Outcome verified = box.run(
        {drawing, "-p", "^(masked|plain)$", "--pdf", "--colorspace", "rgb", "--verify", "-o", "verified"});
    EXPECT_EQ(verified.status, 1) << verified.err.toStdString();
    EXPECT_TRUE(filechecks::read_file(box.work() + "/verified/tesvira.log").contains("plain.pdf checked"));
    EXPECT_EQ(entries(box.work() + "/verified/PDF"), QStringList{"plain.pdf"});
}

}  // namespace
