// The argument lists are only worth something if the real Inkscape and Ghostscript write the right
// files from them: right size, right page count and order, and CMYK where CMYK was asked for.
#include "engine/render/toolcommands.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const QString ghostscript = QStringLiteral("/usr/bin/gs");
const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");

// Fill colours of the first three icons of the example drawing.
const QRgb icon1_fill = qRgb(0xb4, 0x2b, 0x6f);
const QRgb icon2_fill = qRgb(0x2b, 0x6f, 0xb4);
const QRgb icon3_fill = qRgb(0x2b, 0xb4, 0x6f);

// Runs a command given as a list (program first), the way the export job does, and returns its
// merged output; a failing or hanging run fails the test.
QByteArray run(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    const bool finished = process.waitForFinished(120000);
    const QByteArray output = process.readAll();
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << command.join(' ').toStdString() << "\n"
        << output.toStdString();
    return output;
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing output " << path.toStdString();
        return {};
    }
    return file.readAll();
}

struct PdfInfo {
    int pages = -1;
    QString page_size;
};

PdfInfo pdf_info(const QString &path)
{
    PdfInfo info;
    const QString text = QString::fromUtf8(run({"pdfinfo", path}));
    const QRegularExpressionMatch pages =
        QRegularExpression("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption).match(text);
    const QRegularExpressionMatch size =
        QRegularExpression("^Page size:\\s+(.*)$", QRegularExpression::MultilineOption).match(text);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    if (size.hasMatch())
        info.page_size = size.captured(1).trimmed();
    return info;
}

// The colour most pixels have, white left aside: the object's fill.
QRgb dominant_colour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 200 && !(qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235))
                ++counts[pixel & 0xffffff];
        }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

bool close_colours(QRgb a, QRgb b, int tolerance = 40)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string colour_text(QRgb colour) { return QColor(colour).name().toStdString(); }

// Every content stream of a PDF, inflated where it is Flate-compressed.
QByteArray pdf_content(const QByteArray &pdf)
{
    QByteArray content;
    int from = 0;
    while (true) {
        const int keyword = pdf.indexOf("stream", from);
        if (keyword < 0)
            break;
        if (keyword >= 3 && pdf.mid(keyword - 3, 3) == "end") {
            from = keyword + 6;
            continue;
        }
        int begin = keyword + 6;
        if (pdf.mid(begin, 2) == "\r\n")
            begin += 2;
        else if (pdf.mid(begin, 1) == "\n")
            begin += 1;
        const int end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        const QByteArray dictionary = pdf.mid(pdf.lastIndexOf("<<", keyword), keyword - pdf.lastIndexOf("<<", keyword));
        const QByteArray data = pdf.mid(begin, end - begin);
        if (dictionary.contains("/FlateDecode")) {
            QByteArray sized(4, '\0');
            qToBigEndian<quint32>(static_cast<quint32>(data.size() * 8), sized.data());
            content += qUncompress(sized + data);
        } else {
            content += data;
        }
        content += '\n';
        from = end + 9;
    }
    return content;
}

// Colour operators of a PDF or PostScript page description: "c m y k k" and "r g b rg".
struct ColourOperators {
    int cmyk = 0;
    int rgb = 0;
};

ColourOperators colour_operators(const QByteArray &content)
{
    static const QRegularExpression cmyk("(?:^|\\s)(?:[-\\d.]+\\s+){4}[kK](?=\\s)");
    static const QRegularExpression rgb("(?:^|\\s)(?:[-\\d.]+\\s+){3}(?:rg|RG|setrgbcolor)(?=\\s)");
    const QString text = QString::fromLatin1(content);
    ColourOperators found;
    for (auto it = cmyk.globalMatch(text); it.hasNext(); it.next())
        ++found.cmyk;
    for (auto it = rgb.globalMatch(text); it.hasNext(); it.next())
        ++found.rgb;
    return found;
}

// The page description of a single-page EPS file, after its prologue.
QByteArray eps_page(const QByteArray &eps)
{
    const int page = eps.indexOf("%%Page:");
    return page < 0 ? QByteArray() : eps.mid(page);
}

// Renders an EPS file with Ghostscript, cropped to its bounding box.
QImage render_eps(const QString &eps, const QString &png, int dpi)
{
    run({ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
         "-r" + QString::number(dpi), "-sOutputFile=" + png, eps});
    return QImage(png);
}

class OutsidePrograms : public testing::Test
{
protected:
    static void SetUpTestSuite() { folder = std::make_unique<QTemporaryDir>(); }
    static void TearDownTestSuite() { folder.reset(); }

    static QString path(const QString &name) { return folder->filePath(name); }

    // The object's PDF (or EPS) as the job renders it, made on first use.
    static QString pdf_of(const QString &id, const QString &type = QStringLiteral("pdf"))
    {
        const QString file = path(id + "." + type);
        if (!QFile::exists(file))
            run(toolcommands::inkscape_render(inkscape, type, id, 96, file, drawing));
        return file;
    }

    static std::unique_ptr<QTemporaryDir> folder;
};

std::unique_ptr<QTemporaryDir> OutsidePrograms::folder;

TEST_F(OutsidePrograms, InkscapeRendersPngAtTheObjectsSizeAndDpi)
{
    // icon1 is a 64 x 64 rectangle: one pixel per unit at 96 DPI.
    struct Case {
        int dpi;
        int pixels;
    };
    for (const Case &c : {Case{96, 64}, Case{192, 128}}) {
        const QString png = path(QStringLiteral("icon1-%1.png").arg(c.dpi));
        run(toolcommands::inkscape_render(inkscape, "png", "icon1", c.dpi, png, drawing));
        const QImage image(png);
        ASSERT_FALSE(image.isNull()) << c.dpi;
        EXPECT_EQ(image.size(), QSize(c.pixels, c.pixels)) << c.dpi;
        EXPECT_TRUE(close_colours(dominant_colour(image), icon1_fill, 8)) << colour_text(dominant_colour(image));
    }
}

TEST_F(OutsidePrograms, InkscapeRendersOnePagePdf)
{
    const PdfInfo info = pdf_info(pdf_of("icon1"));
    EXPECT_EQ(info.pages, 1);
    // 64 px at 96 DPI are 48 pt.
    EXPECT_TRUE(info.page_size.startsWith("48 x 48 pts")) << info.page_size.toStdString();
}

TEST_F(OutsidePrograms, InkscapeRendersEpsThatGhostscriptCanRead)
{
    const QString eps = path("icon1.eps");
    run(toolcommands::inkscape_render(inkscape, "eps", "icon1", 96, eps, drawing));
    const QByteArray content = read_file(eps);
    EXPECT_TRUE(content.startsWith("%!PS-Adobe-3.0 EPSF-3.0")) << content.left(40).toStdString();
    EXPECT_TRUE(
        QRegularExpression("%%BoundingBox: \\d+ \\d+ \\d+ \\d+").match(QString::fromLatin1(content)).hasMatch());
    EXPECT_EQ(content.count("%%Page:"), 1);
    const QImage image = render_eps(eps, path("icon1-eps.png"), 96);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_TRUE(close_colours(dominant_colour(image), icon1_fill, 8)) << colour_text(dominant_colour(image));
}

TEST_F(OutsidePrograms, InkscapeRendersPlainSvgOfTheObjectOnly)
{
    const QString svg = path("icon1.svg");
    run(toolcommands::inkscape_render(inkscape, "svg", "icon1", 96, svg, drawing));
    const QString content = QString::fromUtf8(read_file(svg));
    EXPECT_TRUE(content.contains("<svg")) << content.toStdString();
    EXPECT_TRUE(content.contains("fill=\"#b42b6f\"")) << "icon1's rectangle is missing";
    EXPECT_TRUE(content.contains("<circle")) << "icon1's circle is missing";
    // Only icon1 is exported: the other icons' fills are not there.
    EXPECT_FALSE(content.contains("cx=\"120\"")) << "icon2 leaked into the export";
    for (const char *editor_only : {"inkscape", "sodipodi"})
        EXPECT_FALSE(content.contains(editor_only)) << editor_only << " data left in a plain SVG";
}

TEST_F(OutsidePrograms, GhostscriptConvertsThePdfToCmyk)
{
    const QString cmyk = path("icon1-cmyk.pdf");
    run(toolcommands::ghostscript_cmyk_pdf(ghostscript, cmyk, pdf_of("icon1")));

    // The check must tell RGB from CMYK: Inkscape's PDF is RGB.
    const ColourOperators before = colour_operators(pdf_content(read_file(pdf_of("icon1"))));
    EXPECT_GT(before.rgb, 0);
    EXPECT_EQ(before.cmyk, 0);

    const QByteArray converted = read_file(cmyk);
    const ColourOperators after = colour_operators(pdf_content(converted));
    EXPECT_GT(after.cmyk, 0);
    EXPECT_EQ(after.rgb, 0);
    EXPECT_FALSE(converted.contains("/DeviceRGB"));
    EXPECT_EQ(pdf_info(cmyk).pages, 1);
}

TEST_F(OutsidePrograms, GhostscriptWritesEpsInCmyk)
{
    const QString eps = path("icon1-CMYK.eps");
    run(toolcommands::ghostscript_cmyk_eps(ghostscript, eps, pdf_of("icon1", "eps")));
    const QByteArray content = read_file(eps);
    EXPECT_TRUE(content.startsWith("%!PS-Adobe-3.0 EPSF-3.0")) << content.left(40).toStdString();
    EXPECT_TRUE(content.contains("%%BoundingBox: 0 0 48 48"));
    EXPECT_EQ(content.count("%%Page:"), 1);

    const ColourOperators page = colour_operators(eps_page(content));
    EXPECT_GT(page.cmyk, 0);
    EXPECT_EQ(page.rgb, 0);

    // Still a valid EPS that renders to the object's size and colour.
    const QImage image = render_eps(eps, path("icon1-cmyk-eps.png"), 96);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_TRUE(close_colours(dominant_colour(image), icon1_fill)) << colour_text(dominant_colour(image));
}

TEST_F(OutsidePrograms, GhostscriptMergesTheBookletInTheGivenOrder)
{
    // Not sorted on purpose: the pages must follow the list, not the names.
    const QStringList pages{pdf_of("icon2"), pdf_of("icon3"), pdf_of("icon1")};
    const QList<QRgb> fills{icon2_fill, icon3_fill, icon1_fill};
    const QString booklet = path("100%-booklet.pdf");
    run(toolcommands::ghostscript_booklet(ghostscript, booklet, pages));

    ASSERT_EQ(pdf_info(booklet).pages, 3);
    for (int page = 1; page <= 3; ++page) {
        const QString prefix = path(QStringLiteral("page%1").arg(page));
        run({"pdftoppm", "-f", QString::number(page), "-l", QString::number(page), "-r", "48", "-png", "-singlefile",
             booklet, prefix});
        const QImage image(prefix + ".png");
        ASSERT_FALSE(image.isNull()) << page;
        const QRgb found = dominant_colour(image);
        EXPECT_TRUE(close_colours(found, fills[page - 1], 8))
            << "page " << page << " is " << colour_text(found) << ", expected " << colour_text(fills[page - 1]);
    }
}

}  // namespace
