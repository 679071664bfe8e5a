// Print-ready PDFs made by the command with real Inkscape, read with the tools a press uses:
// pdfinfo's boxes, qpdf's check, Ghostscript's ink coverage, pdffonts, pdfimages, and renders
// compared with the RGB PDF of the same object.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

namespace {

using namespace headless;
using filechecks::run;

// card 91 x 61 mm drawn with a 3 mm bleed (black and grey text, a translucent gradient, a photo of
// 40 x 30 pixels at 102 ppi), sticker without bleed, label of black text.
const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/print-card.svg");
const double mm = 72 / 25.4;

// The CMYK profile Ghostscript names as its own: the one the run takes when given none.
QString ghostscript_profile()
{
    const QByteArray answer =
        run("gs", {"-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-c",
                   "currentuserparams dup /ICCProfilesDir get print (\\n) print /DefaultCMYKProfile get print quit"})
            .out;
    const QList<QByteArray> lines = answer.split('\n');
    return lines.size() < 2 ? QString() : QDir(QString::fromUtf8(lines[0])).filePath(QString::fromUtf8(lines[1]));
}

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
};

// The boxes pdfinfo reads on the first page, by name ("MediaBox", "TrimBox", ...).
QMap<QString, Box> boxes(const QString &pdf)
{
    QMap<QString, Box> found;
    const QString text = QString::fromUtf8(run("pdfinfo", {"-box", pdf}).out);
    const QRegularExpression line(QStringLiteral("^(\\w+Box):\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.insert(m.captured(1), {m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble(),
                                     m.captured(5).toDouble()});
    }
    return found;
}

bool holds(const Box &outer, const Box &inner)
{
    return inner.llx >= outer.llx - 0.01 && inner.lly >= outer.lly - 0.01 && inner.urx <= outer.urx + 0.01
           && inner.ury <= outer.ury + 0.01;
}

// The page rendered by Ghostscript at 300 dpi, as 8-bit RGB.
QImage render(const QString &pdf, const QString &scratch)
{
    run("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r300", "-o", scratch, pdf});
    return QImage(scratch).convertToFormat(QImage::Format_RGB888);
}

// Mean absolute difference of two renders of one size, 0 (the same) to 1.
double difference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *one = a.constScanLine(y);
        const uchar *other = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            sum += std::abs(one[x] - other[x]);
    }
    return sum / (3.0 * a.width() * a.height()) / 255;
}

// C, M, Y and K coverage of the first page, as Ghostscript's inkcov device measures them.
QList<double> ink_coverage(const QString &pdf)
{
    const QList<QByteArray> parts = run("gs", {"-q", "-o", "-", "-sDEVICE=inkcov", pdf}).out.simplified().split(' ');
    QList<double> ink;
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        ink << parts[i].toDouble();
    return ink;
}

QJsonObject json_of(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

TEST(HeadlessPdfx, CardIsPrintReadyWithBoxesIntentBlackInkAndVectorsLikeItsRgbPdf)
{
    const QString profile = ghostscript_profile();
    ASSERT_TRUE(QFile::exists(profile)) << profile.toStdString();
    Sandbox box;
    const Outcome rgb = box.run({drawing, "-p", "^(card|label)$", "-o", "rgb", "--pdf", "-q"});
    ASSERT_EQ(rgb.status, 0) << rgb.err.toStdString();
    const Outcome made = box.run({drawing, "-p", "^(card|label)$", "-o", "out", "--pdf", "--booklet", "--colorspace",
                                  "cmyk", "--pdfx", "--bleed", "3mm", "--output-profile", profile, "--json", "-q"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString card = box.work() + "/out/PDF-CMYK/card-CMYK.pdf";
    const QString label = box.work() + "/out/PDF-CMYK/label-CMYK.pdf";

    // The object's box is the bleed box, the trim 3 mm inside it, the page the bleed box.
    const QMap<QString, Box> card_boxes = boxes(card);
    EXPECT_NEAR(card_boxes["TrimBox"].width(), 85 * mm, 0.3);
    EXPECT_NEAR(card_boxes["TrimBox"].height(), 55 * mm, 0.3);
    EXPECT_NEAR(card_boxes["BleedBox"].width(), 91 * mm, 0.3);
    EXPECT_NEAR(card_boxes["BleedBox"].height(), 61 * mm, 0.3);
    EXPECT_TRUE(holds(card_boxes["BleedBox"], card_boxes["TrimBox"]));
    EXPECT_TRUE(holds(card_boxes["MediaBox"], card_boxes["BleedBox"]));

    for (const QString &pdf : {card, label}) {
        const filechecks::ToolRun check = run("qpdf", {"--check", pdf});
        EXPECT_EQ(check.exit_code, 0) << pdf.toStdString() << check.out.toStdString();
        EXPECT_TRUE(check.out.contains("No syntax or stream encoding errors")) << check.out.toStdString();
        // Every font embedded: pdffonts' "emb" column says yes on every font's line.
        const QList<QByteArray> fonts = run("pdffonts", {pdf}).out.split('\n').mid(2);
        int listed = 0;
        for (const QByteArray &line : fonts) {
            if (line.trimmed().isEmpty())
                continue;
            ++listed;
            const QList<QByteArray> columns = line.simplified().split(' ');
            ASSERT_GE(columns.size(), 5);
            EXPECT_EQ(columns[columns.size() - 5], "yes") << line.toStdString();
        }
        EXPECT_GE(listed, 1) << pdf.toStdString();
    }

    // The output intent carries the profile byte for byte, named by its description; the file
    // says what it is in its Info and its XMP.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(card).constData());
    QPDFObjectHandle intent = pdf.getRoot().getKey("/OutputIntents").getArrayItem(0);
    EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFX");
    EXPECT_FALSE(intent.getKey("/OutputConditionIdentifier").getUTF8Value().empty());
    const auto embedded = intent.getKey("/DestOutputProfile").getStreamData(qpdf_dl_all);
    const QByteArray given = filechecks::read_file(profile);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(embedded->getBuffer()), static_cast<int>(embedded->getSize())),
              given);
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/GTS_PDFXVersion").getUTF8Value(), "PDF/X-4");
    EXPECT_EQ(info.getKey("/Trapped").getName(), "/False");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Business card");
    const auto xmp = pdf.getRoot().getKey("/Metadata").getStreamData(qpdf_dl_all);
    const QByteArray metadata(reinterpret_cast<const char *>(xmp->getBuffer()), static_cast<int>(xmp->getSize()));
    EXPECT_TRUE(metadata.contains("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"))
        << metadata.toStdString();
    EXPECT_TRUE(metadata.contains(">Business card<"));
    EXPECT_TRUE(metadata.contains("<xmpMM:DocumentID>uuid:"));

    // Black text in black ink alone.
    const QList<double> ink = ink_coverage(label);
    ASSERT_EQ(ink.size(), 4);
    EXPECT_EQ(ink[0], 0);
    EXPECT_EQ(ink[1], 0);
    EXPECT_EQ(ink[2], 0);
    EXPECT_GT(ink[3], 0);

    // No image but the photo, at its own size: the translucent gradient stays a shading.
    const QList<QByteArray> images = run("pdfimages", {"-list", card}).out.split('\n').mid(2);
    QList<QByteArray> listed;
    for (const QByteArray &line : images)
        if (!line.trimmed().isEmpty())
            listed << line.simplified();
    ASSERT_EQ(listed.size(), 1) << run("pdfimages", {"-list", card}).out.toStdString();
    EXPECT_TRUE(listed[0].contains(" image 40 30 cmyk ")) << listed[0].toStdString();

    // Rendered at 300 dpi, each file looks as its RGB PDF does: a mean difference of about 1 %
    // (measured 1.2 % on the card, 0.7 % on the label, whose black is one ink's).
    for (const QString id : {"card", "label"}) {
        const QImage before = render(box.work() + "/rgb/PDF/" + id + ".pdf", box.tmp() + "/rgb.png");
        const QImage after = render(box.work() + "/out/PDF-CMYK/" + id + "-CMYK.pdf", box.tmp() + "/cmyk.png");
        ASSERT_FALSE(before.isNull() || after.isNull()) << id.toStdString();
        EXPECT_LT(difference(before, after), 0.025) << id.toStdString();
    }

    // The booklet: a page per object, each with its own boxes, and print-ready itself.
    const QString booklet = box.work() + "/out/BOOKLET-CMYK/^(card|label)$-booklet-cmyk.pdf";
    EXPECT_EQ(filechecks::pdf_pages(booklet), 2);
    EXPECT_EQ(run("qpdf", {"--check", booklet}).exit_code, 0);
    QPDF joined;
    joined.processFile(QFile::encodeName(booklet).constData());
    EXPECT_EQ(joined.getRoot().getKey("/OutputIntents").getArrayNItems(), 1);
    QStringList trims;
    for (QPDFObjectHandle page : joined.getAllPages()) {
        const auto trim = page.getKey("/TrimBox").getArrayAsRectangle();
        trims << QString::number(std::lround((trim.urx - trim.llx) / mm));
    }
    EXPECT_EQ(trims, (QStringList{"85", "29"}));  // the label is 35 mm wide

    // Every file's preflight passed, and the report says so.
    const QJsonArray preflight = json_of(made.out).value("preflight").toArray();
    EXPECT_EQ(preflight.size(), 3);
    for (const QJsonValue checked : preflight)
        EXPECT_TRUE(checked.toObject().value("passed").toBool())
            << checked.toObject().value("file").toString().toStdString();

    // The same drawing gives the same bytes.
    const Outcome again = box.run({drawing, "-p", "^card$", "-o", "again", "--pdf", "--colorspace", "cmyk", "--pdfx",
                                   "--bleed", "3mm", "--output-profile", profile, "-q"});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(filechecks::read_file(box.work() + "/again/PDF-CMYK/card-CMYK.pdf"), filechecks::read_file(card));
}

TEST(HeadlessPdfx, StickerWithoutBleedGetsCropMarksInTheSlugAndTheDefaultProfile)
{
    Sandbox box;
    const Outcome made = box.run(
        {drawing, "-p", "^sticker$", "-o", "out", "--pdf", "--colorspace", "cmyk", "--pdfx", "--crop-marks", "-q"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString sticker = box.work() + "/out/PDF-CMYK/sticker-CMYK.pdf";
    const QMap<QString, Box> found = boxes(sticker);
    // No bleed: trim and bleed are the object's box; the page grows by the slug on every side.
    EXPECT_NEAR(found["TrimBox"].width(), found["BleedBox"].width(), 0.01);
    EXPECT_NEAR(found["TrimBox"].width(), 50 * mm, 0.5);
    EXPECT_GT(found["MediaBox"].width(), found["BleedBox"].width() + 20);
    EXPECT_TRUE(holds(found["MediaBox"], found["BleedBox"]));
    EXPECT_EQ(run("qpdf", {"--check", sticker}).exit_code, 0);

    // Ink in the slug: the marks, on the page's margin outside the bleed box, in every ink.
    const QImage page = render(sticker, box.tmp() + "/sticker.png");
    ASSERT_FALSE(page.isNull());
    const double scale = 300.0 / 72;
    const int slug = static_cast<int>((found["BleedBox"].llx - found["MediaBox"].llx) * scale);
    int marked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < slug - 2; ++x)
            if (qGray(page.pixel(x, y)) < 128)
                ++marked;
    EXPECT_GT(marked, 20);

    // The profile Ghostscript names is the one embedded.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(sticker).constData());
    const auto embedded =
        pdf.getRoot().getKey("/OutputIntents").getArrayItem(0).getKey("/DestOutputProfile").getStreamData(qpdf_dl_all);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(embedded->getBuffer()), static_cast<int>(embedded->getSize())),
              filechecks::read_file(ghostscript_profile()));
}

TEST(HeadlessPdfx, FileFailingThePreflightIsAFailureWithItsReasonNotMade)
{
    // At 300 dpi the card's photo (102 ppi) is too coarse for print.
    Sandbox box;
    const Outcome made = box.run({drawing, "-p", "^(card|label)$", "-o", "out", "--pdf", "--colorspace", "cmyk",
                                  "--pdfx", "--dpi", "300", "--json", "-q"});
    EXPECT_EQ(made.status, 1) << made.err.toStdString();
    EXPECT_FALSE(QFile::exists(box.work() + "/out/PDF-CMYK/card-CMYK.pdf"));
    EXPECT_TRUE(QFile::exists(box.work() + "/out/PDF-CMYK/label-CMYK.pdf"));
    const QJsonObject report = json_of(made.out);
    const QJsonArray failed = report.value("failed").toArray();
    ASSERT_EQ(failed.size(), 1) << made.out.toStdString();
    EXPECT_EQ(failed[0].toObject().value("id").toString(), "card");
    EXPECT_TRUE(failed[0].toObject().value("reason").toString().contains("102 ppi, below the run's 300 dpi"))
        << failed[0].toObject().value("reason").toString().toStdString();
    bool card_checked = false;
    for (const QJsonValue checked : report.value("preflight").toArray()) {
        const QJsonObject entry = checked.toObject();
        if (entry.value("file").toString() != "PDF-CMYK/card-CMYK.pdf")
            continue;
        card_checked = true;
        EXPECT_FALSE(entry.value("passed").toBool());
        EXPECT_EQ(entry.value("problems").toArray().size(), 1);
    }
    EXPECT_TRUE(card_checked) << made.out.toStdString();
}

TEST(HeadlessPdfx, PrintSettingsThatCannotWorkAreRefusedBeforeAnythingIsWritten)
{
    Sandbox box;
    const QString rgb_profile = QFileInfo(ghostscript_profile()).dir().filePath("srgb.icc");
    ASSERT_TRUE(QFile::exists(rgb_profile));
    const struct Case {
        QStringList arguments;
        const char *says;
    } cases[] = {
        {{"--pdfx"}, "Print-ready PDFs (PDF/X-4) are CMYK files"},
        {{"--colorspace", "cmyk", "--pdfx", "--output-profile", rgb_profile}, "not of CMYK"},
        {{"--colorspace", "cmyk", "--pdfx", "--output-profile", drawing}, "it is not an ICC profile"},
        {{"--colorspace", "cmyk", "--pdfx", "--output-profile", "missing.icc"}, "there is no such file"},
        {{"--colorspace", "cmyk", "--pdfx", "--bleed", "3 furlongs"}, "not a unit of length"},
        {{"--colorspace", "cmyk", "--bleed", "3mm"}, "give it with '--pdfx'"},
    };
    for (const Case &c : cases) {
        const Outcome refused = box.run(QStringList{drawing, "-p", "^card$", "-o", "out", "--pdf"} + c.arguments);
        EXPECT_EQ(refused.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains(QLatin1String(c.says))) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(box.work() + "/out")) << c.arguments.join(' ').toStdString();
    }
}

TEST(HeadlessPdfx, ChangedBleedMakesThePdfAgainWhereTheSameSettingsKeepIt)
{
    Sandbox box;
    const QStringList base{drawing,        "-p",   "^label$", "-o",     "out", "--pdf",
                           "--colorspace", "cmyk", "--pdfx",  "--json", "-q"};
    ASSERT_EQ(box.run(base + QStringList{"--bleed", "1mm"}).status, 0);
    const Outcome same = box.run(base + QStringList{"--bleed", "1mm", "--changed-only"});
    EXPECT_EQ(json_of(same.out).value("kept").toArray().size(), 1) << same.out.toStdString();
    const Outcome other = box.run(base + QStringList{"--bleed", "2mm", "--changed-only"});
    EXPECT_EQ(json_of(other.out).value("files").toArray().size(), 1) << other.out.toStdString();
    const Outcome marks = box.run(base + QStringList{"--bleed", "2mm", "--crop-marks", "--changed-only"});
    EXPECT_EQ(json_of(marks.out).value("files").toArray().size(), 1) << marks.out.toStdString();
}

}  // namespace
