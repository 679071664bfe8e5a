// The overview page a run writes at its end, read the way a browser and a person would: every object
// in its place, every link leading to a file of the run, failures and warnings where they belong, and
// whatever the drawing's IDs and labels hold shown as text, never as markup.
#include "engine/run/exportrun.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <vector>

namespace {

// plain 40 x 20; a 30 x 30 one whose ID and label hold markup, quotes, "#", "?", "%" and spaces; one
// Inkscape cannot export (";" in its ID); one hidden by display:none; and an ID used twice.
const QString overview_svg = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/overview.svg");
const QString odd_id = QStringLiteral("odd #1? 50% <b>&\"'");
const QString odd_label = QStringLiteral("Café <i>&</i> \"q\"");

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

QString attribute(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    const QString text = value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
    xmlFree(value);
    return text;
}

QString text_of(xmlNode *node)
{
    xmlChar *value = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

bool has_class(xmlNode *node, const QString &name)
{
    return attribute(node, "class").split(QLatin1Char(' ')).contains(name);
}

void collect(xmlNode *node, const char *name, std::vector<xmlNode *> *found)
{
    for (xmlNode *child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(child->name, reinterpret_cast<const xmlChar *>(name)) == 0)
            found->push_back(child);
        collect(child, name, found);
    }
}

std::vector<xmlNode *> elements(xmlNode *under, const char *name)
{
    std::vector<xmlNode *> found;
    collect(under, name, &found);
    return found;
}

// The page is written so that an XML parser reads it as well as a browser does: a page that is not
// well-formed, or that leaks a "<" from the drawing, fails to parse at all.
XmlDoc parse_page(const QByteArray &page)
{
    return XmlDoc(xmlReadMemory(page.constData(), page.size(), "index.html", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The file a link leads to, or nothing when it leaves the output folder or names no file there.
QString resolve(const QString &outputdir, const QString &href)
{
    if (href.isEmpty() || href.startsWith(QLatin1Char('/')) || href.contains(QLatin1Char(':')))
        return QString();
    const QString path = QDir::cleanPath(outputdir + QLatin1Char('/') + QUrl::fromPercentEncoding(href.toUtf8()));
    if (!path.startsWith(outputdir + QLatin1Char('/')) || !QFileInfo(path).isFile())
        return QString();
    return path;
}

class OverviewPageTest : public ::testing::Test
{
protected:
    ExportRequest request(const QString &output) const
    {
        ExportRequest r;
        r.inputfile = overview_svg;
        r.pattern = QStringLiteral(".");
        r.outputdir = output;
        r.inkscape_path = QStringLiteral("/usr/bin/inkscape");
        r.ghostscript_path = QStringLiteral("/usr/bin/gs");
        r.threads = 2;
        r.overview = true;
        return r;
    }

    QTemporaryDir output;
};

TEST_F(OverviewPageTest, EveryObjectHasACardWhoseLinksLeadToItsFiles)
{
    ExportRequest r = request(output.filePath("out"));
    for (const Format format : {Format::Png, Format::Pdf, Format::Booklet, Format::Zip})
        r.formats.set(format);
    r.scales = {1, 2};
    ExportRun run(r);
    const ExportResult result = run.run();
    const QString folder = result.outputdir;

    ASSERT_EQ(result.overview_path, folder + "/index.html");
    const QByteArray page = filechecks::read_file(result.overview_path);
    const XmlDoc doc = parse_page(page);
    ASSERT_TRUE(doc) << "the page is not well-formed";
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>\n"));
    xmlNode *root = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(attribute(root, "lang"), "en");
    std::vector<xmlNode *> metas = elements(root, "meta");
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_EQ(attribute(metas[0], "charset"), "utf-8");
    EXPECT_EQ(attribute(metas[1], "name"), "viewport");
    // Self-contained: no script, no outside style or font.
    EXPECT_TRUE(elements(root, "script").empty());
    EXPECT_TRUE(elements(root, "link").empty());
    EXPECT_FALSE(page.contains("http:") || page.contains("https:") || page.contains("url("));
    // The markup of the drawing's ID and label shows as text only.
    EXPECT_TRUE(elements(root, "b").empty());
    EXPECT_TRUE(elements(root, "i").empty());

    // One card per selected object, in document order; the ID used twice is one object.
    const std::vector<xmlNode *> cards = elements(root, "article");
    QStringList shown;
    for (xmlNode *card : cards)
        shown << text_of(elements(card, "h2").at(0));
    EXPECT_EQ(shown, result.objects);
    ASSERT_EQ(shown, QStringList({"plain", odd_id, "semi;colon", "speck", "hidden", "twin"}));

    // Every link leads to a file of the run in the output folder, and every file of the run is linked.
    QStringList linked;
    for (xmlNode *link : elements(root, "a")) {
        const QString file = resolve(folder, attribute(link, "href"));
        EXPECT_FALSE(file.isEmpty()) << attribute(link, "href").toStdString();
        linked << file;
    }
    QStringList made = result.files;
    made.removeAll(result.overview_path);
    linked.sort();
    made.sort();
    EXPECT_EQ(linked, made);

    struct Expected {
        int card;
        QStringList files;  // relative to the output folder
        const char *size;   // its pixel size at scale 1, or nullptr
        bool failed;
        bool warned;
        const char *says;  // a text the card holds, or nullptr
    };
    const QString odd_files = odd_id;  // its files are named by the ID, which holds no "/"
    const Expected expected[] = {
        {0,
         {"PNG/plain.png", "PNG/plain@2x.png", "PDF/plain.pdf", "ZIP/plain.zip"},
         "40 × 20 px",
         false,
         false,
         nullptr},
        {1,
         {"PNG/" + odd_files + ".png", "PNG/" + odd_files + "@2x.png", "PDF/" + odd_files + ".pdf",
          "ZIP/" + odd_files + ".zip"},
         "30 × 30 px",
         false,
         false,
         nullptr},
        // Named by its own id, though Inkscape is asked for it under another.
        {2,
         {"PNG/semi;colon.png", "PNG/semi;colon@2x.png", "PDF/semi;colon.pdf", "ZIP/semi;colon.zip"},
         "20 × 20 px",
         false,
         false,
         nullptr},
        {3, {}, nullptr, true, false, "less than a pixel across"},
        {4, {}, nullptr, false, true, "hidden by display:none"},
        {5, {}, nullptr, false, true, "used by 2 elements"},
    };
    for (const Expected &want : expected) {
        xmlNode *card = cards.at(want.card);
        SCOPED_TRACE(shown.at(want.card).toStdString());
        EXPECT_EQ(has_class(card, "failed"), want.failed);
        EXPECT_EQ(has_class(card, "warned"), want.warned);
        const QString text = text_of(card);
        if (want.size) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(want.size))) << text.toStdString();
        }
        if (want.says) {
            EXPECT_TRUE(text.contains(QLatin1String(want.says))) << text.toStdString();
        }
        if (want.files.isEmpty())
            continue;
        QStringList card_links;
        for (xmlNode *link : elements(card, "a"))
            card_links << QDir(folder).relativeFilePath(resolve(folder, attribute(link, "href")));
        EXPECT_EQ(card_links, want.files);
        // The picture is the object's PNG, laid out at its size before it loads.
        const std::vector<xmlNode *> images = elements(card, "img");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(resolve(folder, attribute(images[0], "src")), folder + "/" + want.files.at(0));
        EXPECT_EQ(attribute(images[0], "loading"), "lazy");
        EXPECT_EQ(QStringLiteral("%1 × %2 px").arg(attribute(images[0], "width"), attribute(images[0], "height")),
                  QString::fromUtf8(want.size));
        EXPECT_EQ(attribute(images[0], "alt"), shown.at(want.card));
    }
    // The label as the drawing has it; an object without one shows none.
    const std::vector<xmlNode *> labels = elements(cards.at(1), "p");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(text_of(labels[0]), odd_label);
    EXPECT_EQ(elements(cards.at(0), "p").size(), 1u);  // its size only
    // The failure is red with its reason; the run's settings are at the top.
    EXPECT_TRUE(page.contains(".card.failed{border:2px solid #c00"));
    const QString header = text_of(elements(root, "header").at(0));
    for (const QString &setting : {QStringLiteral("ID pattern."), QStringLiteral("Sizes1, 2"),
                                   QStringLiteral("FormatsPDF, PNG, BOOKLET, ZIP"), QStringLiteral("Resolution96 dpi")})
        EXPECT_TRUE(header.simplified().remove(' ').contains(QString(setting).remove(' '))) << header.toStdString();
}

// Without raster files the page still shows each object: its PNG is rendered for the page and goes
// into it, so the output folder holds only the files asked for. The page is written whole or not at
// all, and only when asked for. Its pictures and sizes come from the run's own sizes.
TEST_F(OverviewPageTest, ARunWithoutRasterFilesCarriesItsPicturesInThePage)
{
    const QString folder = output.filePath("out");
    ExportRequest r = request(folder);
    r.pattern = QStringLiteral("^plain$");
    r.formats.set(Format::Pdf);

    r.overview = false;
    ExportResult result = ExportRun(r).run();
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.overview_path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "/index.html"));

    // A folder in the page's place: the page cannot take its name, and the run says so.
    ASSERT_TRUE(QDir().mkpath(folder + "/index.html"));
    r.overview = true;
    result = ExportRun(r).run();
    EXPECT_TRUE(result.overview_path.isEmpty());
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].id, "Overview");
    EXPECT_EQ(result.failures[0].format, "html");
    EXPECT_TRUE(QFileInfo(folder + "/index.html").isDir());
    // Nothing half-written is left beside it; the failed run keeps its log, as every failed run does.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".tesvira-manifest.json", "tesvira.log"}));

    ASSERT_TRUE(QDir(folder + "/index.html").removeRecursively());
    ASSERT_TRUE(QFile::remove(folder + "/tesvira.log"));
    result = ExportRun(r).run();
    EXPECT_TRUE(result.succeeded());
    ASSERT_EQ(result.overview_path, folder + "/index.html");
    const QByteArray page = filechecks::read_file(result.overview_path);
    const XmlDoc doc = parse_page(page);
    ASSERT_TRUE(doc);
    const std::vector<xmlNode *> images = elements(xmlDocGetRootElement(doc.get()), "img");
    ASSERT_EQ(images.size(), 1u);
    const QString source = attribute(images[0], "src");
    const QString prefix = QStringLiteral("data:image/png;base64,");
    ASSERT_TRUE(source.startsWith(prefix));
    const QImage picture = QImage::fromData(QByteArray::fromBase64(source.mid(prefix.size()).toLatin1()), "PNG");
    EXPECT_EQ(picture.size(), QSize(40, 20));
    EXPECT_TRUE(filechecks::close_to(picture.pixelColor(20, 10), 0x1e, 0x40, 0xc8, 8));
    EXPECT_TRUE(text_of(xmlDocGetRootElement(doc.get())).contains(QString::fromUtf8("40 × 20 px")));
    // The output folder: the page, the PDF, the manifest, and nothing the user did not ask for.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    EXPECT_EQ(entries, QStringList({".tesvira-manifest.json", "PDF", "index.html"}));

    // A run whose sizes leave out 1 shows its first size.
    r.formats = FormatSet{Format::Png};
    r.scales = {2, 3};
    result = ExportRun(r).run();
    ASSERT_TRUE(result.succeeded());
    const XmlDoc scaled = parse_page(filechecks::read_file(result.overview_path));
    ASSERT_TRUE(scaled);
    xmlNode *root = xmlDocGetRootElement(scaled.get());
    const std::vector<xmlNode *> scaled_images = elements(root, "img");
    ASSERT_EQ(scaled_images.size(), 1u);
    EXPECT_EQ(resolve(folder, attribute(scaled_images[0], "src")), folder + "/PNG/plain@2x.png");
    EXPECT_EQ(attribute(scaled_images[0], "width"), "80");
    EXPECT_EQ(attribute(scaled_images[0], "height"), "40");
    EXPECT_EQ(text_of(elements(root, "p").back()), QString::fromUtf8("80 × 40 px @2x, 120 × 60 px @3x"));
}

// A real browser lays the page out: in a phone-wide window, tall enough for every card, the cards
// show, the failed one in red.
TEST_F(OverviewPageTest, ABrowserShowsTheCards)
{
    QString browser;
    for (const char *name : {"chromium", "chromium-browser"})
        if (browser.isEmpty())
            browser = QStandardPaths::findExecutable(QLatin1String(name));
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed";

    ExportRequest r = request(output.filePath("out"));
    r.formats.set(Format::Png);
    const ExportResult result = ExportRun(r).run();
    ASSERT_FALSE(result.overview_path.isEmpty());

    const QString shot = output.filePath("shot.png");
    QProcess chromium;
    chromium.start(browser,
                   {"--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars", "--window-size=412,2400",
                    "--screenshot=" + shot, QUrl::fromLocalFile(result.overview_path).toString()});
    ASSERT_TRUE(chromium.waitForFinished(120000));
    const QImage image(shot);
    ASSERT_EQ(image.size(), QSize(412, 2400));
    int red = 0;
    int blue = 0;  // plain's picture
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += filechecks::close_to(pixel, 0xcc, 0x00, 0x00, 24) ? 1 : 0;
            blue += filechecks::close_to(pixel, 0x1e, 0x40, 0xc8, 24) ? 1 : 0;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(blue, 400);
}

}  // namespace
