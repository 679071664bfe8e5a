// Each object's own document against the whole drawing: the real Inkscape exports both, and every
// file must show the same; and the cases where no faithful document can be made.
#include "engine/documents/objectdocuments.h"
#include "engine/files/picturecheck.h"
#include "engine/files/rasterimage.h"
#include "engine/render/toolcommands.h"
#include "engine/selection/svgparser.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString fixtures = QStringLiteral(TESVIRA_FIXTURES_DIR "/documents/");
const QString inkscape = QStringLiteral("/usr/bin/inkscape");

QString write_text(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

// Feeds lines of actions to one interactive Inkscape shell and waits for it to quit.
bool run_shell(const QStringList &lines)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(inkscape, {QStringLiteral("--shell")});
    if (!shell.waitForStarted(30000))
        return false;
    shell.write((lines.join(QLatin1Char('\n')) + QStringLiteral("\nquit\n")).toUtf8());
    shell.closeWriteChannel();
    const bool ended = shell.waitForFinished(600000) && shell.exitStatus() == QProcess::NormalExit;
    if (!ended || qEnvironmentVariableIsSet("TESVIRA_TEST_SHOW_SHELL"))
        std::fprintf(stderr, "%s\n", shell.readAll().constData());
    return ended;
}

// Exports id from file into stem.png, .pdf, .eps and .svg (png alone when vector is false).
QString export_line(const QString &file, const QString &id, const QString &stem, bool vector)
{
    QStringList actions{QStringLiteral("file-open:") + file,      QStringLiteral("export-id:") + id,
                        QStringLiteral("export-id-only:true"),    QStringLiteral("export-dpi:96"),
                        QStringLiteral("export-area-page:false"), QStringLiteral("export-area-drawing:false"),
                        QStringLiteral("export-plain-svg:false")};
    const QStringList types = vector ? QStringList{"png", "pdf", "eps", "svg"} : QStringList{"png"};
    for (const QString &type : types) {
        if (type == QLatin1String("svg"))
            actions << QStringLiteral("export-plain-svg:true");
        actions << QStringLiteral("export-type:") + type << QStringLiteral("export-filename:%1.%2").arg(stem, type)
                << QStringLiteral("export-do");
    }
    actions << QStringLiteral("file-close");
    return actions.join(QStringLiteral("; "));
}

// A picture of what a file shows, as one program draws it for both sides of a comparison.
QImage picture(const QString &path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

QImage ghostscript_picture(const QString &path, const QString &png, bool eps)
{
    QStringList args{QStringLiteral("-q"),
                     QStringLiteral("-dSAFER"),
                     QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"),
                     QStringLiteral("-sDEVICE=png16m"),
                     QStringLiteral("-r96"),
                     QStringLiteral("-dTextAlphaBits=4"),
                     QStringLiteral("-dGraphicsAlphaBits=4")};
    if (eps)
        args << QStringLiteral("-dEPSCrop");
    args << QStringLiteral("-sOutputFile=") + png << path;
    if (filechecks::run(QStringLiteral("gs"), args).exit_code != 0)
        return QImage();
    return picture(png);
}

// How many pixels differ, or -1 when the sizes do (or a picture is missing).
int differing_pixels(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

bool has_ink(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0 && image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

struct Fixture {
    QString file;
    QStringList ids;
    // Ids whose vector files Inkscape cannot make right from the whole drawing: it crashes on a
    // selected clone, gives a group holding a clone the page of the clone's original (43.5 x 33.5
    // px, blank past the object, for a PNG of 21 x 16), and draws a mask under a group that scales
    // it down at the wrong scale (a quarter of the object). Their own document's vector files are
    // held to the drawing's PNG instead, as the run's picture check holds them.
    QStringList png_only = {};
    // Ids hidden by a layer: Inkscape exports them blank, and so must their own document.
    QStringList blank = {};
};

const QList<Fixture> fidelity_cases = {
    {fixtures + "paint.svg", {"gradient-rect", "pattern-rect"}},
    {fixtures + "clipmask.svg", {"clipped", "masked", "clipped-layer"}},
    {fixtures + "filters.svg", {"blurred", "shadowed"}},
    {fixtures + "stylesheet.svg", {"classed", "special", "cool-circle"}},
    // tag-clone has no document of its own (the sibling rule could style it): it is drawn from a
    // copy of the drawing where it is unlinked.
    {fixtures + "sheetrules.svg", {"plain", "ring", "dot", "lost-paint", "text-colour", "tag-clone"}, {"tag-clone"}},
    // "size;weight" is exported from its own document under another id; the drawing's export is
    // made from a copy where it has that id too.
    {fixtures + "scaledeffects.svg", {"masked", "clipped", "filtered", "size;weight"}, {"masked"}},
    {fixtures + "clones.svg",
     {"original", "clone", "star-clone", "group-with-clone"},
     {"clone", "star-clone", "group-with-clone"}},
    {fixtures + "layers.svg", {"nested-path", "inner", "words", "hidden-rect"}, {}, {"hidden-rect"}},
    {fixtures + "images.svg", {"embedded", "linked", "linked-group"}},
    {fixtures + "units.svg", {"offset-ellipse", "offset-rect"}},
    {fixtures + "percent.svg", {"percent-rect"}},
    {QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg"), {"icon1", "icon5", "icon10", "background", "layer1"}},
};

TEST(ObjectDocumentsFidelity, EveryFileShowsWhatTheWholeDrawingShows)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // To look at the files of a failure.
    if (qEnvironmentVariableIsSet("TESVIRA_TEST_KEEP")) {
        scratch.setAutoRemove(false);
        std::fprintf(stderr, "files kept in %s\n", qPrintable(scratch.path()));
    }
    // The documents lie elsewhere than the drawings, as in a run's temporary folder: a linked
    // image resolves only when its reference was rewritten.
    const QString documents = scratch.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(documents));

    QStringList lines;
    QStringList svg_renders;
    struct Pair {
        QString label;
        QString whole;
        QString own;
        bool vector;
        bool blank;
    };
    QList<Pair> pairs;
    int n = 0;
    for (const Fixture &fixture : fidelity_cases) {
        const SVGParser parser(fixture.file);
        const ObjectDocuments made(parser.drawing(), fixture.file);
        const ObjectDocuments::Written written = made.write_all(fixture.ids, documents + QStringLiteral("/%1").arg(n));
        for (const QString &id : fixture.ids) {
            const QString label = QFileInfo(fixture.file).fileName() + QLatin1Char('#') + id;
            const QString path = written.documents.value(id);
            ASSERT_FALSE(path.isEmpty()) << label.toStdString();
            ++n;
            // Inkscape's own export of an id it cannot be given is of the drawing where the id is
            // the one its document gives it.
            const QString exported = toolcommands::document_id(id);
            QString drawing = fixture.file;
            if (exported != id) {
                drawing = write_text(scratch.filePath(QStringLiteral("drawing-%1.svg").arg(n)),
                                     filechecks::read_file(fixture.file)
                                         .replace(QByteArray("\"") + id.toUtf8() + '"',
                                                  QByteArray("\"") + exported.toUtf8() + '"'));
                ASSERT_FALSE(drawing.isEmpty());
            }
            const QString whole = scratch.filePath(QStringLiteral("whole-%1").arg(n));
            const QString own = scratch.filePath(QStringLiteral("own-%1").arg(n));
            const bool vector = !fixture.png_only.contains(id);
            lines << export_line(drawing, exported, whole, vector) << export_line(path, exported, own, true);
            pairs << Pair{label, whole, own, vector, fixture.blank.contains(id)};
            for (const QString &stem : vector ? QStringList{whole, own} : QStringList{own})
                svg_renders << QStringLiteral(
                                   "file-open:%1.svg; export-type:png; export-area-page:true; "
                                   "export-filename:%1-svg.png; export-do; file-close")
                                   .arg(stem);
        }
    }
    ASSERT_TRUE(run_shell(lines));
    ASSERT_TRUE(run_shell(svg_renders));

    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.label.toStdString());
        const QImage whole_png = picture(pair.whole + ".png");
        ASSERT_FALSE(whole_png.isNull());
        EXPECT_EQ(has_ink(whole_png), !pair.blank);
        EXPECT_EQ(differing_pixels(whole_png, picture(pair.own + ".png")), 0) << "PNG";

        const QImage own_pdf = ghostscript_picture(pair.own + ".pdf", pair.own + "-pdf.png", false);
        const QImage own_eps = ghostscript_picture(pair.own + ".eps", pair.own + "-eps.png", true);
        const QImage own_svg = picture(pair.own + "-svg.png");
        if (!pair.vector) {
            // Against the drawing's PNG: the same picture, edges aside.
            const RasterImage png = RasterImage::from_png(pair.whole + ".png");
            const QList<QPair<const char *, QString>> owns{
                {"PDF", pair.own + "-pdf.png"}, {"EPS", pair.own + "-eps.png"}, {"plain SVG", pair.own + "-svg.png"}};
            for (const auto &[format, own] : owns) {
                SCOPED_TRACE(format);
                ASSERT_TRUE(QFileInfo(own).isFile());
                EXPECT_LE(PictureCheck::difference(png, RasterImage::from_png(own)), PictureCheck::tolerance);
            }
            continue;
        }
        const filechecks::PageGeometry whole_page = filechecks::pdf_page_geometry(pair.whole + ".pdf", 1);
        const filechecks::PageGeometry own_page = filechecks::pdf_page_geometry(pair.own + ".pdf", 1);
        ASSERT_GT(whole_page.width, 0);
        EXPECT_DOUBLE_EQ(own_page.width, whole_page.width);
        EXPECT_DOUBLE_EQ(own_page.height, whole_page.height);
        EXPECT_EQ(differing_pixels(ghostscript_picture(pair.whole + ".pdf", pair.whole + "-pdf.png", false), own_pdf),
                  0)
            << "PDF";
        const QSize whole_box = filechecks::eps_box_size(filechecks::read_file(pair.whole + ".eps"));
        ASSERT_TRUE(whole_box.isValid());
        EXPECT_EQ(filechecks::eps_box_size(filechecks::read_file(pair.own + ".eps")), whole_box);
        if (whole_box.isEmpty()) {
            // Inkscape writes a masked object's EPS with an empty box, which draws nothing: the
            // pages must then be the same.
            EXPECT_EQ(filechecks::eps_page(filechecks::read_file(pair.own + ".eps")),
                      filechecks::eps_page(filechecks::read_file(pair.whole + ".eps")));
        } else {
            EXPECT_EQ(
                differing_pixels(ghostscript_picture(pair.whole + ".eps", pair.whole + "-eps.png", true), own_eps), 0)
                << "EPS";
        }
        EXPECT_EQ(differing_pixels(picture(pair.whole + "-svg.png"), own_svg), 0) << "plain SVG";
    }
}

// The sum of a picture's alpha, and its most opaque pixel on the border.
struct Ink {
    qint64 total = 0;
    int border = 0;
};

Ink ink_of(const QImage &image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            ink.total += alpha;
            if (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1)
                ink.border = std::max(ink.border, alpha);
        }
    return ink;
}

// A filter shared with a smaller object: Inkscape's export from the drawing is wider than the
// blur, and the object's own document keeps the tighter box. That is the file the run delivers: the
// same blur, whole, without the empty margin (README, "Filters shared by several objects").
TEST(ObjectDocumentsFidelity, ASharedBlurKeepsTheObjectsOwnTighterBox)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString file = fixtures + "sharedfilter.svg";
    const SVGParser parser(file);
    const ObjectDocuments::Made made = ObjectDocuments(parser.drawing(), file).make(QStringLiteral("bar"));
    ASSERT_TRUE(made.reason.isEmpty()) << made.reason.toStdString();
    const QString own = write_text(scratch.filePath(QStringLiteral("bar.svg")), made.bytes);
    ASSERT_FALSE(own.isEmpty());
    ASSERT_TRUE(run_shell({export_line(file, "bar", scratch.filePath("whole"), false),
                           export_line(own, "bar", scratch.filePath("own"), false)}));
    const QImage whole_png = picture(scratch.filePath("whole.png"));
    const QImage own_png = picture(scratch.filePath("own.png"));
    EXPECT_EQ(whole_png.size(), QSize(392, 39));
    EXPECT_EQ(own_png.size(), QSize(210, 30));
    const Ink whole = ink_of(whole_png);
    const Ink mine = ink_of(own_png);
    // The blur fades out inside the tighter box (its border under 2 % opaque), and it is all there:
    // Inkscape's blur comes out a little otherwise over a region of another size, by 2 % of its ink.
    EXPECT_LE(mine.border, 5);
    ASSERT_GT(whole.total, 0);
    EXPECT_NEAR(static_cast<double>(mine.total) / whole.total, 1.0, 0.03);
}

class ObjectDocumentsTest : public ::testing::Test
{
protected:
    ObjectDocuments::Made make(const QByteArray &svg, const QString &id)
    {
        const QString path = write_text(folder.filePath(QStringLiteral("drawing.svg")), svg);
        const SVGParser parser(path);
        return ObjectDocuments(parser.drawing(), path).make(id);
    }

    QTemporaryDir folder;
};

QByteArray drawing(const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
           "height=\"100\">"
           + body + "</svg>";
}

TEST_F(ObjectDocumentsTest, WholeDrawingWhereTheDocumentCouldShowOtherwise)
{
    struct Case {
        const char *name;
        QByteArray body;
        const char *reason;  // part of the reason given
        QByteArray prolog = {};
    };
    const Case cases[] = {
        {"sibling selector", "<style>rect + rect { fill: red }</style><rect id='a'/><rect id='b'/>",
         "depends on the elements around"},
        {"structural pseudo-class", "<style>rect:nth-child(2) { fill: red }</style><rect id='a'/><rect id='b'/>",
         "depends on the elements around"},
        {"sibling rule styling a group around it", "<style>g ~ g { opacity: .5 }</style><g/><g><rect id='b'/></g>",
         "depends on the elements around"},
        // Right of the siblings, what it asks of the ancestors fits: it could style the object.
        {"sibling rule whose ancestors fit",
         "<style>.a ~ .layer > g .c { fill: red }</style><g class='a'/><g class='layer'><g><g>"
         "<rect id='b' class='c'/></g></g></g>",
         "depends on the elements around"},
        {"selector that cannot be read", "<style>svg|rect { fill: red }</style><rect id='b'/>",
         "depends on the elements around"},
        {"imported sheet", "<style>@import url(more.css);</style><rect id='b'/>", "imports"},
        {"missing definition", "<rect id='b' fill='url(#nowhere)'/>", "#nowhere, which the drawing lacks"},
        {"definition of a repeated id",
         "<defs><linearGradient id='g'/><linearGradient id='g'/></defs><rect id='b' fill='url(#g)'/>",
         "which 2 elements carry"},
        {"clone of another file", "<use id='b' xlink:href='other.svg#shape'/>", "outside the drawing"},
        {"paint from another file", "<rect id='b' style='fill:url(other.svg#g)'/>", "outside the drawing"},
        {"clone of a scaled symbol",
         "<symbol id='s' viewBox='0 0 10 10'><rect width='5' height='5'/></symbol>"
         "<use id='b' xlink:href='#s' width='50' height='50'/>",
         "symbol with its own viewBox"},
        {"clone with a unit offset", "<rect id='r' width='5' height='5'/><use id='b' xlink:href='#r' x='2mm'/>",
         "not a plain number"},
        {"clone selected by type", "<style>use { opacity: 0.5 }</style><rect id='r'/><use id='b' xlink:href='#r'/>",
         "selects use elements"},
        {"inside a switch", "<switch><rect id='a' width='5' height='5'/><rect id='b'/></switch>", "switch"},
        {"reference to its own layer", "<g id='layer'><use id='b' xlink:href='#layer'/></g>", "around it"},
        {"external entity", "<rect id='b'/>", "external entity", "<!DOCTYPE svg [<!ENTITY ext SYSTEM 'other.xml'>]>"},
        {"linked style sheet", "<rect id='b'/>", "style sheet from outside",
         "<?xml-stylesheet href='look.css' type='text/css'?>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectDocuments::Made made = make(c.prolog + drawing(c.body), QStringLiteral("b"));
        EXPECT_TRUE(made.bytes.isEmpty());
        EXPECT_TRUE(made.reason.contains(QLatin1String(c.reason))) << made.reason.toStdString();
    }
}

TEST_F(ObjectDocumentsTest, SheetRulesDecideOnlyForWhatTheyCouldStyle)
{
    struct Case {
        const char *name;
        QByteArray body;
        const char *kept = nullptr;  // in the document when given
        const char *left = nullptr;  // not in the document when given
    };
    const Case cases[] = {
        {"descendant and child rules",
         "<style>#l .ring { fill: url(#p) } g > rect { stroke: red }</style>"
         "<defs><linearGradient id='p'/></defs><g id='l'><rect id='b' class='ring'/></g>",
         "id=\"p\""},
        {"attribute rule",
         "<style>[width] { fill: url(#p) }</style><defs><linearGradient id='p'/></defs>"
         "<rect id='b' width='4'/>",
         "id=\"p\""},
        {"rule of another element's paint",
         "<style>.other { fill: url(#p) }</style>"
         "<defs><linearGradient id='p'/></defs><rect id='b'/><rect class='other'/>",
         nullptr, "id=\"p\""},
        {"sibling rule of other elements", "<style>.a + .c { fill: red }</style><rect id='b' class='a'/>"},
        {"sibling rule whose ancestors do not fit",
         "<style>.a + #other > .c { fill: red } .a ~ .layer > .c { fill: blue }</style>"
         "<g class='a'/><g class='layer'><g><rect id='b' class='c'/></g></g>"},
        {"dynamic and root rules", "<style>rect:hover + rect { fill: red } :root { color: red }</style><rect id='b'/>"},
        {"paint of a font face",
         "<style>@font-face { font-family: F; src: url(#f) }</style>"
         "<defs><font id='f'/></defs><rect id='b'/>",
         "id=\"f\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectDocuments::Made made = make(drawing(c.body), QStringLiteral("b"));
        ASSERT_TRUE(made.reason.isEmpty()) << made.reason.toStdString();
        if (c.kept) {
            EXPECT_TRUE(made.bytes.contains(c.kept)) << made.bytes.toStdString();
        }
        if (c.left) {
            EXPECT_FALSE(made.bytes.contains(c.left)) << made.bytes.toStdString();
        }
    }
}

TEST_F(ObjectDocumentsTest, OnlyWhatASiblingRuleCouldStyleIsLeftToTheWholeDrawing)
{
    const QString path = fixtures + "sheetrules.svg";
    const QStringList ids{"plain", "ring", "dot", "lost-paint", "text-colour", "first-tag", "second-tag", "tag-clone"};
    const SVGParser parser(path);
    const ObjectDocuments::Written written =
        ObjectDocuments(parser.drawing(), path).write_all(ids, folder.filePath(QStringLiteral("docs")));
    ASSERT_EQ(written.whole_drawing.size(), 3);
    for (const auto &[id, reason] : written.whole_drawing) {
        EXPECT_TRUE(id.contains(QLatin1String("tag"))) << id.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(".tag + .tag"))) << reason.toStdString();
    }
    // The selected clone among them is drawn from a copy of the drawing where it is unlinked, its
    // copy of what it shows without ids; the others from the drawing itself.
    EXPECT_EQ(written.documents.size(), 6);
    EXPECT_EQ(written.unlinked, QStringList{"tag-clone"});
    const QString copy = written.documents.value(QStringLiteral("tag-clone"));
    EXPECT_TRUE(copy.endsWith(QLatin1String("/drawing-unlinked.svg"))) << copy.toStdString();
    const QByteArray text = filechecks::read_file(copy);
    EXPECT_TRUE(
        text.contains("<g id=\"tag-clone\" class=\"tag\" transform=\"rotate(10 115 60) translate(100,45)\">"
                      "<rect class=\"st1\" x=\"0\" y=\"0\" width=\"30\" height=\"30\"/></g>"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("<use")) << text.toStdString();
    // The paint no element carries is said once, not followed.
    EXPECT_EQ(written.warnings,
              QStringList{QStringLiteral("a style sheet rule refers to #gone, which the drawing lacks")});
}

TEST_F(ObjectDocumentsTest, LinkedImagesThatAreNotThereAreNamed)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("pics"))));
    ASSERT_FALSE(write_text(folder.filePath(QStringLiteral("pics/here.png")), "not read").isEmpty());
    const QString path = write_text(
        folder.filePath(QStringLiteral("drawing.svg")),
        drawing(
            "<defs><pattern id='p' width='4' height='4'><image xlink:href='pics/tile.png'/></pattern></defs>"
            "<image id='moved' xlink:href='pics/photo%20one.png'/>"
            "<image id='present' xlink:href='pics/here.png'/>"
            "<rect id='tiled' fill='url(#p)' width='8' height='8'/>"
            "<g id='left-alone'><style>.x + .x { fill: red }</style><image class='x' xlink:href='/nowhere/a.png'/></g>"
            "<image id='embedded' xlink:href='data:image/png;base64,AAAA'/>"));
    const SVGParser parser(path);
    const ObjectDocuments documents(parser.drawing(), path);
    struct Case {
        const char *id;
        QStringList missing;
    };
    const Case cases[] = {
        {"moved", {"pics/photo%20one.png (looked for at " + folder.filePath("pics/photo one.png") + ")"}},
        {"present", {}},
        {"tiled", {"pics/tile.png (looked for at " + folder.filePath("pics/tile.png") + ")"}},
        // Made from the whole drawing, and still told.
        {"left-alone", {"/nowhere/a.png (looked for at /nowhere/a.png)"}},
        {"embedded", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(documents.make(QString::fromUtf8(c.id)).missing_images, c.missing) << c.id;
    const ObjectDocuments::Written written = documents.write_all({"moved", "present"},
                                                                 folder.filePath(QStringLiteral("docs")));
    EXPECT_EQ(written.warnings, QStringList{"'moved' links the image pics/photo%20one.png (looked for at "
                                            + folder.filePath("pics/photo one.png")
                                            + "), which is not there: it shows as a broken image"});
}

TEST_F(ObjectDocumentsTest, HoldsTheObjectWhatItNeedsAndTheGroupsAroundIt)
{
    const QByteArray svg = drawing(
        "<style>.hot { fill: url(#sheet-paint) }</style>"
        "<defs><linearGradient id='base'/><linearGradient id='used' xlink:href='#base'/>"
        "<linearGradient id='sheet-paint'/><linearGradient id='unused'/><filter id='soft'/></defs>"
        "<g id='layer' transform='translate(5,5)' class='l' style='opacity:.5' filter='url(#soft)'>"
        "<rect id='sibling' fill='url(#unused)'/>"
        "<g id='obj'><rect class='hot' fill='url(#used)'/><image xlink:href='pics/a%20b.png'/></g></g>"
        "<rect id='after'/>");
    const ObjectDocuments::Made made = make(svg, QStringLiteral("obj"));
    ASSERT_TRUE(made.reason.isEmpty()) << made.reason.toStdString();
    const QString text = QString::fromUtf8(made.bytes);
    for (const char *kept : {"id=\"base\"", "id=\"used\"", "id=\"sheet-paint\"", "id=\"soft\"", ".hot",
                             "<g id=\"layer\" transform=\"translate(5,5)\" class=\"l\" style=\"opacity:.5\" "
                             "filter=\"url(#soft)\">",
                             "width=\"100\" height=\"100\""})
        EXPECT_TRUE(text.contains(QLatin1String(kept))) << kept << "\n" << text.toStdString();
    for (const char *left : {"unused", "sibling", "after"})
        EXPECT_FALSE(text.contains(QLatin1String(left))) << left << "\n" << text.toStdString();
    const QString image =
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("pics/a b.png"))).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.contains(QStringLiteral("xlink:href=\"%1\"").arg(image))) << text.toStdString();
}

TEST_F(ObjectDocumentsTest, SelectedCloneBecomesWhatItShows)
{
    const QByteArray svg = drawing(
        "<g transform='scale(2)'><rect id='r' width='5' height='5' fill='red'/></g>"
        "<use id='b' xlink:href='#r' x='3' y='4' transform='rotate(5)' style='opacity:.5'/>");
    const ObjectDocuments::Made made = make(svg, QStringLiteral("b"));
    ASSERT_TRUE(made.reason.isEmpty()) << made.reason.toStdString();
    const QString text = QString::fromUtf8(made.bytes);
    EXPECT_TRUE(
        text.contains(QLatin1String("<g id=\"b\" style=\"opacity:.5\" transform=\"rotate(5) translate(3,4)\">"
                                    "<rect id=\"r\" width=\"5\" height=\"5\" fill=\"red\"/></g>")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("<use"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("scale(2)"))) << text.toStdString();
}

TEST_F(ObjectDocumentsTest, SameDrawingSameBytes)
{
    const QString path = fixtures + "clones.svg";
    const QStringList ids{"original", "clone", "star-clone", "group-with-clone"};
    QTemporaryDir first_folder, second_folder;
    QList<QByteArray> runs[2];
    for (QTemporaryDir *out : {&first_folder, &second_folder}) {
        const SVGParser parser(path);
        const ObjectDocuments::Written written =
            ObjectDocuments(parser.drawing(), path).write_all(ids, out->filePath(QStringLiteral("docs")));
        ASSERT_TRUE(written.whole_drawing.isEmpty());
        ASSERT_EQ(written.documents.size(), ids.size());
        QList<QByteArray> &bytes = runs[out == &first_folder ? 0 : 1];
        for (const QString &id : ids) {
            EXPECT_TRUE(written.documents.value(id).startsWith(out->path()));
            bytes << filechecks::read_file(written.documents.value(id));
            EXPECT_FALSE(bytes.last().isEmpty());
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
