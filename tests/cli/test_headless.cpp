// The headless command as a user runs it: the built binary, real Inkscape and Ghostscript, and small
// stand-in programs only where a failure or a hang has to be provoked.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include "engine/request/exportrequest.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace headless;

// Its icon1 and icon2 measure 64 x 64 pixels at the default 96 dpi, the size many tests below
// compare with.
const QString icons = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
// Labelled rectangles of 40 x 20, two of them ("twin1", "twin2") labelled alike.
const QString labelled = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg");
// Squares whose names would hide or break files: labels ".NET" and "..", an ID holding a line break,
// two objects labelled "Backstage", and a label of 283 bytes.
const QString untrusted = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/untrusted-names.svg");

// A file that is missing or cannot be decoded gives the invalid size -1 x -1, which equals no
// expected size, so the comparison in the test fails with a readable message.
QSize png_size(const QString &path)
{
    const QImage image(path, "PNG");
    return image.isNull() ? QSize() : image.size();
}

// Covers the two ends of a command line: status 0 when the file asked for was made, and status 2
// when the line itself is refused. Runs that are well formed but cannot begin end with 3, and runs
// with failed objects end with 1; both have tests of their own below.
TEST(Headless, ExitStatusSaysWhatHappened)
{
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        const char *err;  // what standard error must hold
    };
    // The limits are tried just outside their range: 17 and 0 threads for 1 to 16, quality 101 for
    // 1 to 100, 0 dpi for a minimum of 1. In "value missing" the word after -o is itself an
    // option, so it must not be taken as a folder named "--png".
    const Case cases[] = {
        {"one object made", {icons, "-p", "^icon1$", "--png", "-o", "out"}, 0, "1 file made"},
        {"no pattern", {icons, "--png"}, 2, "tesvira: error: the option '-p' is required"},
        {"empty pattern", {icons, "-p", "", "--png"}, 2, "tesvira: error: the pattern given with '-p' is empty"},
        {"no format", {icons, "-p", "^icon1$"}, 2, "tesvira: error: no export format chosen"},
        {"no input", {"-p", "^icon1$", "--png"}, 2, "tesvira: error: the argument 'inputfile' is required"},
        {"value missing",
         {icons, "-p", "x", "-o", "--png"},
         2,
         "tesvira: error: the required argument for option '-o' is missing"},
        {"unknown option",
         {icons, "-p", "x", "--png", "--treads", "2"},
         2,
         "tesvira: error: unrecognised option '--treads'"},
        {"second input", {icons, icons, "-p", "x", "--png"}, 2, "tesvira: error: unrecognized argument"},
        {"too many threads",
         {icons, "-p", "x", "--png", "-j", "17"},
         2,
         "tesvira: error: the number of threads must be 1 to 16"},
        {"no threads",
         {icons, "-p", "x", "--png", "--threads=0"},
         2,
         "tesvira: error: the number of threads must be 1 to 16"},
        {"unknown render mode", {icons, "-p", "x", "--png", "--render", "fast"}, 2, "'--render'"},
        {"colour space in capitals", {icons, "-p", "x", "--png", "--colorspace", "CMYK"}, 2, "'--colorspace'"},
        {"quality out of range", {icons, "-p", "x", "--jpg", "--quality", "101"}, 2, "the quality must be 1 to 100"},
        {"no resolution", {icons, "-p", "x", "--png", "--dpi=0"}, 2, "the DPI must be at least 1"},
    };
    for (const Case &c : cases) {
        // Each case gets a sandbox of its own, so the listings below show what this case left and
        // nothing from the one before.
        Sandbox box;
        const Outcome outcome = box.run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.err))) << c.name << "\n" << outcome.err.toStdString();
        // Standard output stays empty even when a file was made: the summary "1 file made" goes to
        // standard error, which leaves standard output to --list, --json, --help and --version.
        EXPECT_TRUE(outcome.out.isEmpty()) << c.name << "\n" << outcome.out.toStdString();
        // A refused line is answered with the usage text first and the error after it, and the
        // working folder stays empty.
        if (c.status == 2) {
            EXPECT_TRUE(outcome.err.startsWith(QLatin1String("usage: tesvira "))) << c.name;
            EXPECT_EQ(entries(box.work()), QStringList()) << c.name;
        }
        if (c.status == 0) {
            // The whole tree is compared, not just the picture looked for, so a stray file such as
            // a log or a leftover would fail the case as well.
            EXPECT_EQ(entries(box.work()),
                      (QStringList{"out/", "out/.tesvira-manifest.json", "out/PNG/", "out/PNG/icon1.png"}))
                << c.name;
            EXPECT_EQ(png_size(box.work() + "/out/PNG/icon1.png"), QSize(64, 64)) << c.name;
        }
        // The temporary folder has to be empty after a refusal as after a success.
        EXPECT_EQ(entries(box.tmp()), QStringList()) << c.name;
    }
}

TEST(Headless, OneFailedObjectEndsWithStatusOneAndKeepsTheRest)
{
    Sandbox box;
    const QString inkscape = box.failing_inkscape("icon2");
    const Outcome outcome = box.run(
        {icons, "-p", "^icon[12]$", "--png", "-o", "out", "--render", "per-object", "--inkscape", inkscape});
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    // A failure has a line of its own: two spaces, the ID, the format, a colon and a reason of at
    // least one character. The group at the start accepts the beginning of the text or a line
    // break, since "^" alone matches only the very beginning here.
    EXPECT_TRUE(outcome.err.contains(QRegularExpression("(^|\\n)  icon2 png: .+"))) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("1 file made")) << outcome.err.toStdString();
    // The failed file counts too: the last progress line reaches the total.
    QStringList counted;
    for (const QString &line : outcome.err.split('\n'))
        if (line.startsWith('['))
            counted << line;
    // Two objects in one format make a total of 2, and so two progress lines. It is an assertion
    // because last() below needs a list that is not empty. Either object may finish last, hence
    // "icon" without its number.
    ASSERT_EQ(counted.size(), 2) << outcome.err.toStdString();
    EXPECT_TRUE(counted.last().startsWith("[2/2] icon")) << counted.last().toStdString();
    EXPECT_EQ(png_size(box.work() + "/out/PNG/icon1.png"), QSize(64, 64));
    // The failed object must leave no picture behind, not even a partial one, while its neighbour
    // is complete.
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/out/PNG/icon2.png"));
    // The log lies in the output folder and names the failed object. The successful run in
    // ExitStatusSaysWhatHappened lists no such file.
    const QByteArray log = filechecks::read_file(box.work() + "/out/tesvira.log");
    EXPECT_TRUE(log.contains("icon2")) << log.toStdString();
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

// Status 3 is for a line that reads well but whose run cannot begin: a bad input, pattern, tool,
// output folder or set of names. Each is found before the first write, so not even the output
// folder may appear.
TEST(Headless, ARunThatCannotStartWritesNothing)
{
    Sandbox setup;
    struct Case {
        const char *name;
        QStringList arguments;
        const char *err;
    };
    // /bin/true starts and exits with 0, so a program that merely runs is not enough to pass as
    // Inkscape. plain.txt serves twice, once as the output folder itself and once as its parent.
    // In the last case star has a name of its own, yet the clash of twin1 and twin2 refuses the
    // whole run.
    const Case cases[] = {
        {"input missing", {"missing.svg", "-p", "^icon1$", "--png", "-o", "out"}, "missing.svg does not exist"},
        {"input not XML", {"broken.svg", "-p", "^icon1$", "--png", "-o", "out"}, "tesvira: error: "},
        {"invalid pattern",
         {icons, "-p", "^icon(1$", "--png", "-o", "out"},
         "invalid pattern '^icon(1$': missing closing parenthesis"},
        {"nothing matches", {icons, "-p", "^nothing$", "--png", "-o", "out"}, "has an id matching ^nothing$"},
        {"Inkscape missing",
         {icons, "-p", "^icon1$", "--png", "-o", "out", "--inkscape", "/nonexistent/inkscape"},
         "/nonexistent/inkscape"},
        {"Inkscape not Inkscape",
         {icons, "-p", "^icon1$", "--png", "-o", "out", "--inkscape", "/bin/true"},
         "/bin/true"},
        {"Ghostscript missing",
         {icons, "-p", "^icon1$", "--pdf", "--colorspace", "cmyk", "-o", "out", "--ghostscript", "/nonexistent/gs"},
         "/nonexistent/gs"},
        {"output folder a file", {icons, "-p", "^icon1$", "--png", "-o", "plain.txt"}, "is not a folder"},
        {"output folder under a file", {icons, "-p", "^icon1$", "--png", "-o", "plain.txt/out"}, "cannot be created"},
        {"files of one name",
         {labelled, "-p", "^(star|twin1|twin2)$", "--png", "--name", "{label}", "-o", "out"},
         "\"twin1\" and \"twin2\" as PNG/Twin.png"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        // The group is never closed, so the parser stops at the closing tag of the drawing. Both
        // files are written for every case, though only some of the cases use them.
        write_file(box.work() + "/broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><g id='icon1'></svg>");
        write_file(box.work() + "/plain.txt", "kept as it is\n");
        // Taken before the run because the two files above are already there; an equal listing
        // afterwards means that nothing was added or removed.
        const QStringList before = entries(box.work());
        const Outcome outcome = box.run(c.arguments);
        EXPECT_EQ(outcome.status, 3) << c.name << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith("tesvira: error: ")) << c.name << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.err))) << c.name << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty()) << c.name;
        EXPECT_EQ(entries(box.work()), before) << c.name;
        // The listing holds names only and would miss a file overwritten in place, so the content
        // is compared too.
        EXPECT_EQ(filechecks::read_file(box.work() + "/plain.txt"), "kept as it is\n") << c.name;
        EXPECT_EQ(entries(box.tmp()), QStringList()) << c.name;
    }
}

// The pattern names 10, 2 and 1 in that order, and sorting as text would give icon1, icon10,
// icon2. The expected icon1, icon2, icon10 is neither, so only the order of the drawing passes.
TEST(Headless, ListPrintsTheSelectionInDocumentOrderAndWritesNothing)
{
    Sandbox box;
    const Outcome listed = box.run({icons, "-p", "^icon(10|2|1)$", "--list"});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "icon1\nicon2\nicon10\n");

    const Outcome json = box.run({icons, "-p", "^icon1[12]$", "--list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    // With --json the listing becomes one object on standard output, with the IDs as an array and
    // the pattern as it was typed.
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(report.value("objects").toArray(), (QJsonArray{"icon11", "icon12"})) << json.out.toStdString();
    EXPECT_EQ(report.value("pattern").toString(), "^icon1[12]$");
    EXPECT_EQ(entries(box.work()), QStringList());
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

// Opaque pixels of a PNG, and whether they all have one colour.
struct Coverage {
    QSize size;
    // Counts pixels of alpha 255 only. Smoothed edges are partly transparent and are left out, so
    // a thin text has fewer than its visible pixels.
    int opaque = 0;
    QColor colour;
};

// A file that cannot be read gives the size 0 x 0 and a count of 0, the same count as a fully
// transparent picture. A test for blankness therefore has to look at the size as well.
Coverage coverage(const QString &path)
{
    Coverage found;
    const QImage image = QImage(path, "PNG").convertToFormat(QImage::Format_ARGB32);
    found.size = image.size();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                ++found.opaque;
                // Overwritten at each opaque pixel, so it ends as the colour of the last one,
                // going row by row from the top.
                found.colour = QColor(image.pixel(x, y));
            }
    return found;
}

// Follows the naming and size options through the three places they show: the plain listing, the
// JSON listing and the files of a real run. Malformed values of both options come last.
TEST(Headless, NamesAndSizesAreTakenListedAndReported)
{
    Sandbox box;
    const QStringList selection{labelled, "-p", "^(star|arrow|plain)$"};
    const Outcome listed = box.run(selection + QStringList{"--list", "--name", "{n}-{label}"});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    // The name follows the ID after a tab. {n} counts the selected objects from 1, and the "/" in
    // the label "left/right" becomes "_", since it would otherwise open a subfolder.
    EXPECT_EQ(listed.out, "star\t1-Star icon\narrow\t2-left_right\nplain\t3-plain\n");
    // The usual names add nothing to a listing.
    EXPECT_EQ(box.run(selection + QStringList{"--list"}).out, "star\narrow\nplain\n");

    const Outcome json = box.run(selection + QStringList{"--list", "--json", "--name", "{label}"});
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(report.value("objects").toArray(), (QJsonArray{"star", "arrow", "plain"})) << json.out.toStdString();
    // The report keeps the label as the drawing has it beside the name made from it, so
    // "left/right" and "left_right" both appear for arrow.
    EXPECT_EQ(report.value("names").toArray(),
              (QJsonArray{QJsonObject{{"id", "star"}, {"label", "Star icon"}, {"name", "Star icon"}},
                          QJsonObject{{"id", "arrow"}, {"label", "left/right"}, {"name", "left_right"}},
                          QJsonObject{{"id", "plain"}, {"label", "plain"}, {"name", "plain"}}}))
        << json.out.toStdString();

    // The options reach the run: one object at half size under its label.
    const Outcome made = box.run(
        {labelled, "-p", "^star$", "--png", "--name", "{label}", "--scale", "0.5x", "-o", "out", "--json", "-q"});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(made.out.toUtf8()).object().value("files").toArray(),
              QJsonArray{"PNG/Star icon@0.5x.png"});
    // The rectangle measures 40 x 20, and half of that is 20 x 10.
    EXPECT_EQ(png_size(box.work() + "/out/PNG/Star icon@0.5x.png"), QSize(20, 10));

    struct Malformed {
        QStringList arguments;
        const char *err;
    };
    // Scales are a list joined by commas, and one bad entry spoils it: "1,0" fails for its second
    // entry though the first is fine, and "2,,3" has nothing between its commas.
    const Malformed malformed[] = {
        {{"--name", "{id}-{width}"}, "unknown token {width}"},
        {{"--name", "{id"}, "without its"},
        {{"--name", ""}, "empty"},
        {{"--scale", "1,0"}, "\"0\" is not a positive number"},
        {{"--scale", "2,,3"}, "a size is missing"},
        {{"--scale", "big"}, "\"big\" is not a positive number"},
    };
    for (const Malformed &m : malformed) {
        const Outcome outcome = box.run(QStringList{icons, "-p", "^icon1$", "--png", "-o", "bad"} + m.arguments);
        // These are mistakes in the line, so the status is 2 and not 3, and the folder "bad" is
        // never created.
        EXPECT_EQ(outcome.status, 2) << m.arguments.join(' ').toStdString() << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(m.err))) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(box.work() + "/bad"));
    }
}

// A listing is the place to find bad names before an export, so it prints the full selection with
// a remark on the rows that cannot be used, and still ends with status 3 when there is one.
TEST(Headless, ListShowsEveryObjectOnALineOfItsOwnAndMarksNamesThatCannotBeUsed)
{
    Sandbox box;
    // With ".png" added the name takes 283 + 4 = 287 bytes, more than the 255 that common Linux
    // file systems allow for one name.
    const QString long_label(283, QLatin1Char('x'));
    struct Case {
        const char *why;
        QStringList arguments;
        int status;
        QString out;
        QStringList err;      // in standard error
        QStringList not_err;  // never there
    };
    // The expected "\\n" is a backslash and an "n", so an ID with a line break still takes one
    // row. Without a format the message says "Backstage." with no folder, which is why "PNG/" and
    // "SVG/" must be absent; with --png it says "PNG/Backstage.png". The last case uses plain IDs
    // as names: dotnet needs no second column, while the ID with the break does, as its file name
    // differs.
    const Case cases[] = {
        {"clashing labels and a line break",
         {"-p", "^(dotnet|dots|line|back)", "--name", "{label}"},
         3,
         "dotnet\t_NET\ndots\t_.\nline\\nbreak\tline_break\nback1\tBackstage\tsame name as back2\n"
         "back2\tBackstage\tsame name as back1\n",
         {"\"back1\" and \"back2\" as Backstage.", "other labels"},
         {"PNG/", "SVG/"}},
        {"the clash of a format asked for",
         {"-p", "^back", "--name", "{label}", "--png"},
         3,
         "back1\tBackstage\tsame name as back2\nback2\tBackstage\tsame name as back1\n",
         {"as PNG/Backstage.png"},
         {"SVG/"}},
        {"a name too long",
         {"-p", "^long$", "--name", "{label}"},
         3,
         "long\t" + long_label + "\tname too long (287 bytes)\n",
         {"\"long\" as " + long_label + ".png (287 bytes)", "shorter label"},
         {}},
        {"nothing wrong", {"-p", "^(dotnet|line)"}, 0, "dotnet\nline\\nbreak\tline_break\n", {}, {"error"}},
    };
    for (const Case &c : cases) {
        const Outcome listed = box.run(QStringList{untrusted, "--list"} + c.arguments);
        EXPECT_EQ(listed.status, c.status) << c.why << "\n" << listed.err.toStdString();
        // Compared as a whole: rows, tabs, remarks and order all count, and nothing else may be on
        // standard output.
        EXPECT_EQ(listed.out, c.out) << c.why;
        for (const QString &text : c.err)
            EXPECT_TRUE(listed.err.contains(text)) << c.why << "\n" << listed.err.toStdString();
        for (const QString &text : c.not_err)
            EXPECT_FALSE(listed.err.contains(text)) << c.why << "\n" << listed.err.toStdString();
    }
    // One sandbox serves all the cases, so this single check covers every listing above.
    EXPECT_EQ(entries(box.work()), QStringList());
}

TEST(Headless, FileNamesAreVisibleAndNamesTooLongAreRefusedBeforeRendering)
{
    Sandbox box;
    const Outcome made = box.run(
        {untrusted, "-p", "^(dotnet|dots|line)", "--name", "{label}", "--png", "-o", "out", "--json", "-q"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(made.err, "");
    // A leading dot would hide the file, so ".NET" becomes "_NET". The label ".." becomes "_.",
    // and with its suffix that is "_..png".
    EXPECT_EQ(entries(box.work() + "/out"),
              (QStringList{".tesvira-manifest.json", "PNG/", "PNG/_..png", "PNG/_NET.png", "PNG/line_break.png"}));

    // dotnet alone would be fine, as the run above shows. One name that is too long refuses the
    // whole run, and the folder "long" is never made.
    const Outcome refused = box.run({untrusted, "-p", "^(dotnet|long)$", "--name", "{label}", "--png", "-o", "long"});
    EXPECT_EQ(refused.status, 3) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("\"long\" as " + QString(283, QLatin1Char('x')) + ".png (287 bytes)"))
        << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/long"));
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

// Quiet means an empty standard error even when there is something to tell, here stale files and
// an overview page. Two runs go into the same folder so that the second has something stale to
// find.
TEST(Headless, AQuietRunThatSucceedsSaysNothing)
{
    Sandbox box;
    const QStringList run{icons, "-p", "^icon[12]$", "--png", "-o", "out"};
    ASSERT_EQ(box.run(run + QStringList{"-q"}).status, 0);
    // Named otherwise now: the first run's files are stale, and the overview page is written.
    const QStringList renamed = run + QStringList{"--name", "new-{id}", "--overview"};
    // The new names are new-icon1 and new-icon2, so the two files of the first run are no longer
    // made by anything. -q silences standard error but not the report asked for with --json.
    const Outcome quiet = box.run(renamed + QStringList{"-q", "--json"});
    ASSERT_EQ(quiet.status, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err, "");
    const QJsonObject report = QJsonDocument::fromJson(quiet.out.toUtf8()).object();
    EXPECT_EQ(report.value("stale").toArray(), (QJsonArray{"PNG/icon1.png", "PNG/icon2.png"}))
        << quiet.out.toStdString();
    EXPECT_EQ(report.value("overview").toString(), "index.html");

    // Without -q both are said.
    const Outcome told = box.run(renamed);
    EXPECT_TRUE(told.err.contains("The overview is ")) << told.err.toStdString();
    EXPECT_TRUE(told.err.contains("2 stale files")) << told.err.toStdString();
}

// The archive is unpacked after the drawing and its picture are deleted, and what it holds must
// still draw the same. The plain SVG in the output folder is the opposite case: it keeps its link
// and needs the picture.
TEST(Headless, AnObjectsArchiveNeedsNothingOutsideIt)
{
    Sandbox box;
    // The drawing and the picture it links to, which are gone when the archive is unpacked elsewhere.
    QDir(box.work()).mkpath("drawing/images");
    const QString fixtures = QStringLiteral(TESVIRA_FIXTURES_DIR "/documents");
    // Copies, because the test deletes the folder further down and the fixtures have to survive
    // it.
    ASSERT_TRUE(QFile::copy(fixtures + "/images.svg", box.work() + "/drawing/images.svg"));
    ASSERT_TRUE(QFile::copy(fixtures + "/images/checker.png", box.work() + "/drawing/images/checker.png"));
    const Outcome made = box.run(
        {"drawing/images.svg", "-p", "^linked-group$", "--svg", "--with-zip", "-o", "out", "-q"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    // Inkscape draws the folder's own plain SVG while its picture is there.
    const auto drawn = [&](const QString &svg, const QString &png) {
        // Runs the real Inkscape outside the sandbox's command, with two minutes to finish. A
        // failure shows up as a null image. Both pictures are converted to one pixel format so
        // that they can be compared with ==.
        QProcess inkscape;
        inkscape.start("/usr/bin/inkscape", {svg, "--export-type=png", "--export-filename=" + png});
        inkscape.waitForFinished(120000);
        return QImage(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    };
    // Has to be drawn before the folder is removed: the plain SVG links its picture, which is gone
    // afterwards.
    const QImage in_place = drawn(box.work() + "/out/SVG/linked-group.svg", box.work() + "/in-place.png");
    ASSERT_FALSE(in_place.isNull());
    ASSERT_TRUE(QDir(box.work() + "/drawing").removeRecursively());

    QProcess unzip;
    unzip.setWorkingDirectory(box.work());
    // Python's own zipfile module unpacks the archive, so it is read by something other than the
    // code that wrote it.
    unzip.start("python3", {"-m", "zipfile", "-e", "out/ZIP/linked-group.zip", "unpacked"});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    const QByteArray archived = filechecks::read_file(box.work() + "/unpacked/linked-group.svg");
    // The picture has to be in the file as base64 data. The closing quote in the next check looks
    // for an attribute ending in the file's name, that is, a link that was left in place.
    EXPECT_TRUE(archived.contains("data:image/png;base64,")) << archived.left(2000).toStdString();
    EXPECT_FALSE(archived.contains("checker.png\""));
    // Equal pixel for pixel to the picture drawn while the link still worked, so the embedded
    // image is shown and not a mark for a broken one.
    EXPECT_EQ(drawn(box.work() + "/unpacked/linked-group.svg", box.work() + "/unpacked.png"), in_place);
    // The folder's own file stays as Inkscape wrote it.
    EXPECT_FALSE(filechecks::read_file(box.work() + "/out/SVG/linked-group.svg").contains("data:image/png"));
}

// The reported seconds have to cover the check of the tools as well as the rendering, both in the
// JSON report and in the summary line.
TEST(Headless, TheTimeReportedIsTheWholeRunProbesIncluded)
{
    Sandbox box;
    // An Inkscape slow to answer its probe, as on a loaded machine.
    const QString slow = box.bin() + "/slow-inkscape";
    // Only the call that asks for the version sleeps, for 3 seconds; every call then goes on to
    // the real Inkscape by exec. Those 3 seconds are missing from the report if its clock starts
    // after the probe.
    write_file(slow,
               "#!/bin/sh\n"
               "case \"$*\" in *--version*) sleep 3;; esac\n"
               "exec /usr/bin/inkscape \"$@\"\n",
               true);
    QElapsedTimer waited;
    waited.start();
    const Outcome outcome = box.run({icons, "-p", "^icon1$", "--png", "-o", "out", "--json", "--inkscape", slow});
    // Measured around the whole call, the start of the process included, so the time the command
    // reports for itself cannot exceed it.
    const double wall = waited.elapsed() / 1000.0;
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const double seconds = QJsonDocument::fromJson(outcome.out.toUtf8()).object().value("seconds").toDouble();
    EXPECT_GE(seconds, 3.0) << outcome.out.toStdString();
    EXPECT_LE(seconds, wall);
    // Reads the number out of a summary such as " in 4.2s: ", which people see where scripts read
    // the report.
    const QRegularExpressionMatch said = QRegularExpression(" in ([0-9.]+)s: ").match(outcome.err);
    ASSERT_TRUE(said.hasMatch()) << outcome.err.toStdString();
    EXPECT_GE(said.captured(1).toDouble(), 3.0);
}

// Being matched by the pattern is not enough to be exported: the object must also be one that is
// drawn. Three outcomes are told apart: some matches left out with a warning, all of them left out
// with an error, and a hidden layer that is exported anyway.
TEST(Headless, OnlyDrawnObjectsAreExportedAndHiddenOnesAreWarnedAbout)
{
    const QString drawn = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/drawn.svg");
    const QString sheet = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/stylesheet.svg");
    // The pattern matches five IDs. The master, the gradient and the clip path are the 3 left out,
    // and the dark and the light variant remain.
    const QString left_out = "tesvira: warning: Left out 3 selected element(s) that are not drawn objects";
    const QString hidden =
        "tesvira: warning: Selected but hidden by display:none, on the object itself or on an "
        "element around it, so the export may come out empty: \"off-layer\".";
    Sandbox box;

    // Two logo variants drawn from a master in <defs>: the master, its gradient and its clip
    // path match too, but only the variants are listed and made.
    const QString logos = "^logo-(dark|light|master|gradient|clip)$";
    const Outcome listed = box.run({drawn, "-p", logos, "--list"});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "logo-dark\nlogo-light\n");
    EXPECT_TRUE(listed.err.contains(left_out)) << listed.err.toStdString();

    const Outcome made = box.run({drawn, "-p", logos, "--png", "-o", "logos"});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains(left_out)) << made.err.toStdString();
    // The three left-out elements share one warning, so the summary counts 1 and not 3.
    EXPECT_TRUE(made.err.contains(": 2 objects, 1 warning, 0 failures")) << made.err.toStdString();
    EXPECT_EQ(entries(box.work() + "/logos"),
              (QStringList{".tesvira-manifest.json", "PNG/", "PNG/logo-dark.png", "PNG/logo-light.png"}));
    const struct {
        const char *file;
        int r, g, b;
    } logo_files[] = {{"logo-dark.png", 0x35, 0x2f, 0x35}, {"logo-light.png", 0xb4, 0x2b, 0x6f}};
    for (const auto &logo : logo_files) {
        // More than half of the 40 x 40 pixels, that is over 800 of 1600, must be opaque, so a
        // nearly empty picture does not pass for a logo. The colours, allowed to be off by 8, tell
        // the two variants apart.
        const Coverage png = coverage(box.work() + "/logos/PNG/" + logo.file);
        EXPECT_EQ(png.size, QSize(40, 40)) << logo.file;
        EXPECT_GT(png.opaque, 40 * 40 / 2) << logo.file;
        EXPECT_TRUE(filechecks::close_to(png.colour, logo.r, logo.g, logo.b, 8)) << logo.file;
    }

    // Nothing drawn matches: the error says what the pattern did match.
    const Outcome none = box.run({drawn, "-p", "^logo-(master|gradient)$", "--png", "-o", "none"});
    EXPECT_EQ(none.status, 3) << none.err.toStdString();
    EXPECT_TRUE(
        none.err.contains("has an id matching ^logo-(master|gradient)$ (Left out 2 selected element(s) that "
                          "are not drawn objects"))
        << none.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/none"));

    // A layer hidden by a style sheet rule comes out empty, as Inkscape draws it: said beforehand.
    const Outcome layer = box.run({sheet, "-p", "^(shown|off-layer)$", "--png", "-o", "layer"});
    // Hidden is a warning and not a failure: the run ends with 0 and still makes the file.
    EXPECT_EQ(layer.status, 0) << layer.err.toStdString();
    EXPECT_TRUE(layer.err.contains(hidden)) << layer.err.toStdString();
    const Coverage shown = coverage(box.work() + "/layer/PNG/shown.png");
    EXPECT_EQ(shown.size, QSize(20, 20));
    EXPECT_EQ(shown.opaque, 20 * 20);
    const Coverage off = coverage(box.work() + "/layer/PNG/off-layer.png");
    // The size proves that the file exists and can be read, which gives the count of 0 its
    // meaning. The visible neighbour fills its 20 x 20 square completely.
    EXPECT_EQ(off.size, QSize(20, 20));
    EXPECT_EQ(off.opaque, 0);
}

TEST(Headless, WhatTheObjectsDocumentsFindIsSaidBeforeTheProgress)
{
    Sandbox box;
    const QString drawing = box.work() + "/moved.svg";
    // One drawing with two defects: an image whose file does not exist, and a style rule pointing
    // at an ID that is nowhere in the drawing.
    write_file(drawing,
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
               "width='20' height='20'><style>.st0 { fill: url(#gone) }</style>"
               "<image id='photo' width='10' height='10' xlink:href='img/photo.png'/></svg>");
    // The link is told as written and also as the full path it was looked for at, which is taken
    // from the folder of the drawing.
    const QString moved = "tesvira: warning: 'photo' links the image img/photo.png (looked for at " + box.work()
                          + "/img/photo.png), which is not there: it shows as a broken image";
    const QString dangling = "tesvira: warning: a style sheet rule refers to #gone, which the drawing lacks";
    const Outcome told = box.run({drawing, "-p", "^photo$", "--png", "-o", "out"});
    // Without --missing-images a lost picture does not fail its object, so the run counts 2
    // warnings and ends with 0.
    EXPECT_EQ(told.status, 0) << told.err.toStdString();
    EXPECT_LT(told.err.indexOf(moved), told.err.indexOf("[1/1]")) << told.err.toStdString();
    EXPECT_TRUE(told.err.contains(dangling)) << told.err.toStdString();
    EXPECT_TRUE(told.err.contains(": 1 object, 2 warnings, 0 failures")) << told.err.toStdString();

    // With --json and -q together the warnings move to the report: two entries there and not one
    // on standard error.
    const Outcome json = box.run({drawing, "-p", "^photo$", "--png", "-o", "json", "--json", "-q"});
    const QJsonArray warnings = QJsonDocument::fromJson(json.out.toUtf8()).object().value("warnings").toArray();
    EXPECT_EQ(warnings.size(), 2) << json.out.toStdString();
    EXPECT_FALSE(json.err.contains("warning")) << json.err.toStdString();
}

TEST(Headless, AnImageThatIsNotThereFailsItsObjectWhenAsked)
{
    Sandbox box;
    const QString drawing = box.work() + "/moved.svg";
    // The rectangle is the control: it links nothing, so --missing-images must leave it alone.
    write_file(drawing,
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
               "width='20' height='20'><image id='photo' width='10' height='10' xlink:href='img/photo.png'/>"
               "<rect id='box' width='10' height='10' fill='#123456'/></svg>");
    // Made once with the broken-image mark; asked to fail, it is made again, and fails.
    ASSERT_EQ(box.run({drawing, "-p", ".", "--png", "--pdf", "-o", "out"}).status, 0);
    // Same folder, and --changed-only would skip what is up to date. Since the photo has to fail
    // here, a change of --missing-images alone must be enough to take it up again.
    const Outcome failed = box.run(
        {drawing, "-p", ".", "--png", "--pdf", "-o", "out", "--missing-images", "fail", "--changed-only"});
    EXPECT_EQ(failed.status, 1) << failed.err.toStdString();
    for (const char *label : {"png", "pdf"})
        EXPECT_TRUE(failed.err.contains(QStringLiteral("  photo %1: ").arg(label))) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("it links the image img/photo.png (looked for at " + box.work()
                                    + "/img/photo.png), which is not there"))
        << failed.err.toStdString();
    // The whole count is reached, the failed outputs counted too; the other object is left as it was.
    EXPECT_TRUE(failed.err.contains("[4/4]")) << failed.err.toStdString();
    EXPECT_FALSE(failed.err.contains("  box ")) << failed.err.toStdString();

    // A new folder holds no photo files from an earlier run, so the listings show exactly what
    // this run makes: the rectangle, once in each format.
    const Outcome fresh = box.run({drawing, "-p", ".", "--png", "--pdf", "-o", "fresh", "--missing-images", "fail"});
    EXPECT_EQ(fresh.status, 1) << fresh.err.toStdString();
    EXPECT_EQ(entries(box.work() + "/fresh/PNG"), QStringList{"box.png"});
    EXPECT_EQ(entries(box.work() + "/fresh/PDF"), QStringList{"box.pdf"});
}

// The family fontconfig draws a text asking for value in: what the warnings must name.
QString fontconfig_match(const QString &value)
{
    const filechecks::ToolRun match = filechecks::run("fc-match", {"-f", "%{family[0]}", value});
    return QString::fromUtf8(match.out);
}

TEST(Headless, MissingFontsAreNamedWithTheirObjectsAndFailThemWhenAsked)
{
    // Six texts and shapes: three ask for families that do not exist, and the other three have to
    // come through every run untouched.
    const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/fonts/missing-fonts.svg");
    const QString texts = "^(own|ruled|inherited|present|generic|shape)$";
    // Each asks in its own way: its own style, a class rule (a list, drawn in its next family), a group.
    const struct {
        const char *id;
        const char *family;
        QString substitute;
    } missing[] = {
        {"own", "Tesvira Absent Own", fontconfig_match("Tesvira Absent Own")},
        {"ruled", "Tesvira Absent Ruled", fontconfig_match("serif")},
        {"inherited", "Tesvira Absent Inherited", fontconfig_match("Tesvira Absent Inherited")},
    };
    Sandbox box;
    const Outcome warned = box.run({drawing, "-p", texts, "--png", "--pdf", "-o", "warn", "--overview"});
    EXPECT_EQ(warned.status, 0) << warned.err.toStdString();
    // The overview page says each on the object's card and again among the run's warnings.
    const QString page = QString::fromUtf8(filechecks::read_file(box.work() + "/warn/index.html"));
    for (const auto &font : missing) {
        // An empty substitute would mean that fc-match gave nothing, and the warning built from it
        // below would prove nothing.
        ASSERT_FALSE(font.substitute.isEmpty());
        const QString warning = QStringLiteral(
                                    "tesvira: warning: '%1' asks for the font '%2', which this machine "
                                    "lacks; its text is drawn in '%3'")
                                    .arg(font.id, font.family, font.substitute);
        EXPECT_TRUE(warned.err.contains(warning)) << warned.err.toStdString();
        // Two mentions of each family on the page: one on the card and one in the list of
        // warnings. The sentence they share is counted further down for all three objects, 3 x 2 =
        // 6.
        EXPECT_EQ(page.count(QLatin1String(font.family)), 2) << font.family;
        // A missing font must not mean a missing text: more than 20 opaque pixels show that the
        // substitute drew something.
        EXPECT_GT(coverage(box.work() + "/warn/PNG/" + font.id + ".png").opaque, 20) << font.id;
    }
    EXPECT_TRUE(warned.err.contains(": 6 objects, 3 warnings, 0 failures")) << warned.err.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("which this machine lacks; its text is drawn in")), 6);

    const Outcome json = box.run({drawing, "-p", texts, "--png", "-o", "json", "--json", "-q"});
    // Keeps the first word of each warning, which is the quoted ID. Comparing the lists checks at
    // once that there is one warning per object, in this order, and none for the other three.
    QStringList warnings;
    for (const QJsonValue &warning : QJsonDocument::fromJson(json.out.toUtf8()).object().value("warnings").toArray())
        warnings << warning.toString().section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(warnings, (QStringList{"'own'", "'ruled'", "'inherited'"})) << json.out.toStdString();

    // The same selection with failing asked for. Three objects in two formats give the 6 failures,
    // while the 3 warnings are counted as before.
    const Outcome failed = box.run({drawing, "-p", texts, "--png", "--pdf", "-o", "fail", "--missing-fonts", "fail"});
    EXPECT_EQ(failed.status, 1) << failed.err.toStdString();
    for (const auto &font : missing)
        for (const char *label : {"png", "pdf"})
            EXPECT_TRUE(
                failed.err.contains(QStringLiteral("  %1 %2: it asks for the font '%3', which this machine lacks")
                                        .arg(font.id, label, font.family)))
                << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(": 6 objects, 3 warnings, 6 failures")) << failed.err.toStdString();
    // The three objects that found their fonts are still made, and nothing of the failed ones is
    // left in either folder.
    EXPECT_EQ(entries(box.work() + "/fail/PNG"), (QStringList{"generic.png", "present.png", "shape.png"}));
    EXPECT_EQ(entries(box.work() + "/fail/PDF"), (QStringList{"generic.pdf", "present.pdf", "shape.pdf"}));
}

// A picture of a PDF's first page at 96 dpi, as pdftoppm draws it.
QImage pdf_picture(const QString &pdf, const QString &prefix)
{
    // With -singlefile the tool writes just the first page and adds no page number, so the picture
    // is at the prefix plus ".png". The format without alpha then lets the grey values of two
    // pages be compared directly.
    filechecks::run("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// Makes the same two texts as paths and as text, and checks both sides: no font is left in any
// vector format, and the pages look alike. The version with text is the control that shows each
// search would find a font if there were one.
TEST(Headless, TextToPathLeavesNoFontInTheVectorFilesAndLooksTheSame)
{
    const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/fonts/missing-fonts.svg");
    const QString texts = "^(present|generic)$";
    Sandbox box;
    const QStringList formats{"--pdf", "--eps", "--svg", "--booklet"};
    // Fills the folder with ordinary text files, which the next run must replace. If
    // --text-to-path were ignored when deciding what changed, those files would stay and the font
    // checks below would fail.
    ASSERT_EQ(box.run(QStringList{drawing, "-p", texts, "-o", "text", "--changed-only"} + formats).status, 0);
    // Made with texts into the same folder first: none of those files is up to date for paths.
    const Outcome outlined = box.run(QStringList{drawing, "-p", texts, "-o", "text", "--changed-only", "--text-to-path"}
                                     + formats);
    ASSERT_EQ(outlined.status, 0) << outlined.err.toStdString();
    // The reference goes into a folder of its own, because the first one now holds paths.
    ASSERT_EQ(box.run(QStringList{drawing, "-p", texts, "-o", "with-text"} + formats).status, 0);

    const QString paths = box.work() + "/text/";
    const QString with_text = box.work() + "/with-text/";
    for (const QString id : {"present", "generic"}) {
        SCOPED_TRACE(id.toStdString());
        // pdffonts lists a header of two lines, then one line per font.
        const auto fonts = [](const QString &pdf) {
            // A PDF without fonts leaves the two header lines, 2 - 2 = 0. Should the tool print
            // nothing at all the result is -2, which fails the comparison with 0 as well.
            return QString::fromUtf8(filechecks::run("pdffonts", {pdf}).out).split('\n', Qt::SkipEmptyParts).size() - 2;
        };
        EXPECT_EQ(fonts(paths + "PDF/" + id + ".pdf"), 0);
        EXPECT_GT(fonts(with_text + "PDF/" + id + ".pdf"), 0);
        const QByteArray eps = filechecks::read_file(paths + "EPS/" + id + ".eps");
        // An empty file would pass every search for something that must be absent, so it is ruled
        // out first.
        ASSERT_FALSE(eps.isEmpty());
        for (const char *font_use :
             {"%%DocumentNeededResources: font", "%%BeginResource: font", "findfont", "definefont"})
            EXPECT_FALSE(eps.contains(font_use)) << font_use;
        EXPECT_TRUE(filechecks::read_file(with_text + "EPS/" + id + ".eps").contains("font"));
        const QByteArray svg = filechecks::read_file(paths + "SVG/" + id + ".svg");
        EXPECT_FALSE(svg.contains("<text")) << svg.constData();
        EXPECT_TRUE(svg.contains("<path"));
        EXPECT_TRUE(filechecks::read_file(with_text + "SVG/" + id + ".svg").contains("<text"));

        // The same picture but for the glyphs' edges, which a font is hinted along and paths are not:
        // the same ink in all, and the same in every block of 3 x 3 pixels.
        const QImage drawn = pdf_picture(paths + "PDF/" + id + ".pdf", box.work() + "/paths-" + id);
        const QImage typed = pdf_picture(with_text + "PDF/" + id + ".pdf", box.work() + "/text-" + id);
        ASSERT_FALSE(drawn.isNull());
        ASSERT_EQ(drawn.size(), typed.size());
        // Adds up how dark each pixel is, 0 for white and 255 for black, so a blank white page
        // gives 0.
        const auto ink = [](const QImage &image) {
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += 255 - qGray(image.pixel(x, y));
            return sum;
        };
        // At least as much ink as 50 black pixels. This shows that the text was drawn, and it
        // keeps the division in the next line away from zero.
        EXPECT_GT(ink(typed), 50 * 255);
        EXPECT_NEAR(ink(drawn) / ink(typed), 1.0, 0.1);
        // Smooth scaling to a third blends each block into one pixel, which evens out small
        // differences along the edges. Both pages have the same size, so their blocks line up.
        const QSize blocks = drawn.size() / 3;
        const QImage a = drawn.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage b = typed.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        // Each comparison adds 1 or 0. A block counts as different when its grey value is off by
        // more than 48 of 255.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 48;
        // Fewer than a tenth of the blocks may differ. Together with the total of ink this catches
        // glyphs that moved, which the total alone would not notice.
        EXPECT_LT(differing, a.width() * a.height() / 10) << differing << " of " << a.width() * a.height();
    }
    const QStringList booklets = entries(paths + "BOOKLET");
    // An assertion, since first() below needs an entry. The booklet has one page for each of the
    // two objects.
    ASSERT_EQ(booklets.size(), 1);
    EXPECT_EQ(filechecks::pdf_pages(paths + "BOOKLET/" + booklets.first()), 2);
    const QString booklet = QString::fromUtf8(filechecks::run("pdffonts", {paths + "BOOKLET/" + booklets.first()}).out);
    // Only the two header lines are left, so the booklet is free of fonts as well.
    EXPECT_EQ(booklet.split('\n', Qt::SkipEmptyParts).size(), 2) << booklet.toStdString();
}

// A blank picture can be foreseen from the drawing or noticed only in what was rendered. The test
// runs both kinds with the default warning and with --blank fail, then with a PDF as the only
// evidence, and at last through the JSON report.
TEST(Headless, BlankPicturesAreWarnedAboutWithWhyAndFailWhenAsked)
{
    const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/blank.svg");
    Sandbox box;
    // Each row holds the beginning of the warning and the full reason of the failure, since the
    // two are worded differently: an empty layer is "left out", a hidden object is "selected but
    // hidden", the others "come out blank". One check near the end picks a row by its index, so
    // the order matters.
    const struct {
        const char *id;
        QString warning;  // on the terminal when blank pictures are only warned about
        QString why;      // the failure's reason with --blank fail
    } blank[] = {
        {"empty-layer", "Left out 'empty-layer': it is an empty layer, whose picture would be blank.",
         "its picture is blank: it is an empty layer"},
        {"clear", "'clear' comes out blank: it has opacity 0", "its picture is blank: it has opacity 0"},
        {"faded", "'faded' comes out blank: it has opacity 0", "its picture is blank: it has opacity 0"},
        {"in-faded", "'in-faded' comes out blank: it lies in 'faded', which has opacity 0",
         "its picture is blank: it lies in 'faded', which has opacity 0"},
        {"hidden", "Selected but hidden by display:none", "its picture is blank: it is hidden by display:none"},
        {"never", "'never' comes out blank: its switch shows another of its children",
         "its picture is blank: its switch shows another of its children"},
        // Only the rendering shows these: no paint, and a language no machine has.
        {"unpainted", "'unpainted' comes out blank: every pixel Inkscape drew of it is transparent",
         "its picture is blank: every pixel Inkscape drew of it is transparent"},
        {"elsewhere", "'elsewhere' comes out blank: every pixel Inkscape drew of it is transparent",
         "its picture is blank: every pixel Inkscape drew of it is transparent"},
    };
    const Outcome warned = box.run({drawing, "-p", ".", "--png", "-o", "warn"});
    EXPECT_EQ(warned.status, 0) << warned.err.toStdString();
    for (const auto &object : blank) {
        SCOPED_TRACE(object.id);
        EXPECT_TRUE(warned.err.contains("tesvira: warning: " + object.warning)) << warned.err.toStdString();
        const QString png = box.work() + "/warn/PNG/" + object.id + ".png";
        // An empty layer is no object: Inkscape has no box to export. The others are made, fully transparent.
        if (QLatin1String(object.id) == QLatin1String("empty-layer")) {
            EXPECT_FALSE(QFileInfo::exists(png));
        } else {
            const Coverage picture = coverage(png);
            // A picture that is missing would also count 0 opaque pixels; the size shows that
            // there is one.
            EXPECT_FALSE(picture.size.isEmpty());
            EXPECT_EQ(picture.opaque, 0);
        }
    }
    // The controls have to be visibly drawn and must not be called blank.
    for (const char *shown : {"chosen", "here", "solid"}) {
        EXPECT_GT(coverage(box.work() + "/warn/PNG/" + shown + ".png").opaque, 50) << shown;
        EXPECT_FALSE(warned.err.contains(QStringLiteral("'%1' comes out blank").arg(shown))) << shown;
    }

    // Now every row fails in both formats, the empty layer included, which the run before only
    // left out with a warning.
    const Outcome failed = box.run({drawing, "-p", ".", "--png", "--pdf", "-o", "fail", "--blank", "fail"});
    EXPECT_EQ(failed.status, 1) << failed.err.toStdString();
    for (const auto &object : blank)
        for (const char *label : {"png", "pdf"})
            EXPECT_TRUE(failed.err.contains(QStringLiteral("  %1 %2: %3").arg(object.id, label, object.why)))
                << object.id << " " << label << "\n"
                << failed.err.toStdString();
    // Exactly the three controls remain, so a blank picture that was rendered before it was judged
    // is not left in the folder.
    EXPECT_EQ(entries(box.work() + "/fail/PNG"), (QStringList{"chosen.png", "here.png", "solid.png"}));
    EXPECT_EQ(entries(box.work() + "/fail/PDF"), (QStringList{"chosen.pdf", "here.pdf", "solid.pdf"}));

    // A run that renders no PNG of them reads their PDF instead.
    const Outcome vectors = box.run({drawing, "-p", "^(unpainted|elsewhere|here)$", "--pdf", "-o", "pdf"});
    EXPECT_EQ(vectors.status, 0) << vectors.err.toStdString();
    for (const char *id : {"unpainted", "elsewhere"})
        EXPECT_TRUE(vectors.err.contains(
            QStringLiteral("tesvira: warning: '%1' comes out blank: Inkscape's PDF of it paints nothing").arg(id)))
            << vectors.err.toStdString();
    EXPECT_FALSE(vectors.err.contains("'here' comes out blank")) << vectors.err.toStdString();
    // What is found in the PDF decides for the object and not for one file: the SVG of the same
    // object fails with the same reason.
    const Outcome refused = box.run(
        {drawing, "-p", "^(unpainted|here)$", "--pdf", "--svg", "-o", "pdf-fail", "--blank", "fail"});
    EXPECT_EQ(refused.status, 1) << refused.err.toStdString();
    for (const char *label : {"pdf", "svg"})
        EXPECT_TRUE(refused.err.contains(
            QStringLiteral("  unpainted %1: its picture is blank: Inkscape's PDF of it paints nothing").arg(label)))
            << label << "\n"
            << refused.err.toStdString();
    EXPECT_EQ(entries(box.work() + "/pdf-fail/PDF"), QStringList{"here.pdf"});
    EXPECT_EQ(entries(box.work() + "/pdf-fail/SVG"), QStringList{"here.svg"});

    // Found while rendering, the warning still reaches the report scripts read.
    const Outcome reported = box.run({drawing, "-p", "^unpainted$", "--png", "-o", "json", "--json"});
    EXPECT_EQ(reported.status, 0) << reported.err.toStdString();
    const QJsonArray warnings = QJsonDocument::fromJson(reported.out.toUtf8()).object().value("warnings").toArray();
    // Row 6 is "unpainted", counted from 0. The report holds the warning without the "tesvira:
    // warning: " that the terminal puts before it.
    EXPECT_EQ(warnings, QJsonArray{blank[6].warning}) << reported.out.toStdString();
}

// When Inkscape writes no file, the failure has to say why in terms of the object: too small, a
// font that is missing, nothing to draw, or a resolution out of reach.
TEST(Headless, AnObjectInkscapeDrawsNothingOfFailsWithItsCause)
{
    const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/empty-causes.svg");
    Sandbox box;
    // The square is an ordinary object and fails only for the option added to its row: 20000 dpi
    // is twice the 10000 that the message gives as the limit.
    const struct {
        const char *id;
        QStringList arguments;
        QString cause;
    } cases[] = {
        {"hairline", {}, "it measures 0.355 x 0.283 px at 96 dpi, less than a pixel across"},
        // Its characters are in a script no font of this machine has: the substitute draws none.
        {"unknown-script", {}, "its text asks for the font 'Tesvira Absent Script', which this machine lacks"},
        {"no-glyph", {}, "it has nothing Inkscape can draw"},
        {"square", {"--dpi", "20000"}, "Inkscape renders a PNG at 10000 dpi at most and writes nothing at 20000 dpi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString pattern = QStringLiteral("^%1$").arg(c.id);
        // The ID is also the name of the output folder, so the cases share a sandbox without
        // seeing each other's files.
        const Outcome outcome = box.run(QStringList{drawing, "-p", pattern, "--png", "-o", c.id} + c.arguments);
        EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("  %1 png: ").arg(c.id))) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.cause)) << outcome.err.toStdString();
        // The general explanation must not appear, since each of these IDs does exist in the
        // drawing.
        EXPECT_FALSE(outcome.err.contains("an ID the drawing lacks")) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(box.work() + "/" + c.id + "/PNG/" + c.id + ".png"));
    }
}

TEST(Headless, JsonReportNamesEveryFileMade)
{
    Sandbox box;
    // 192 dpi is twice the default 96, so the icons of 64 pixels are expected at 128 further down.
    const Outcome outcome = box.run(
        {icons, "-p", "^icon[12]$", "--png", "--pdf", "--dpi=192", "-o", "out", "--json", "-q"});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    QJsonParseError error;
    // Standard output holds the report and nothing else: the whole of it parses.
    const QJsonDocument document = QJsonDocument::fromJson(outcome.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << outcome.out.toStdString();
    const QJsonObject report = document.object();
    EXPECT_EQ(report.value("input").toString(), icons);
    EXPECT_EQ(report.value("pattern").toString(), "^icon[12]$");
    EXPECT_EQ(report.value("objects").toArray(), (QJsonArray{"icon1", "icon2"}));
    // Both lists are present and empty when nothing went wrong, so a script can read them without
    // asking whether they exist.
    EXPECT_EQ(report.value("failed").toArray(), QJsonArray());
    EXPECT_EQ(report.value("warnings").toArray(), QJsonArray());
    EXPECT_TRUE(report.value("seconds").isDouble());

    QStringList files;
    for (const QJsonValue &file : report.value("files").toArray())
        files << file.toString();
    // Sorted because the test makes no claim about the order in which the files are reported.
    files.sort();
    EXPECT_EQ(files, (QStringList{"PDF/icon1.pdf", "PDF/icon2.pdf", "PNG/icon1.png", "PNG/icon2.png"}));
    const QString out = box.work() + "/out/";
    // Paths in the report are relative to the output folder. Each one is opened, so a file that is
    // named but missing or damaged fails here.
    for (const QString &file : files) {
        if (file.endsWith(".png"))
            EXPECT_EQ(png_size(out + file), QSize(128, 128)) << file.toStdString();
        else
            EXPECT_EQ(filechecks::pdf_pages(out + file), 1) << file.toStdString();
    }
}

TEST(Headless, OverviewPageIsWrittenAndReported)
{
    Sandbox box;
    const QStringList run{icons, "-p", "^icon[12]$", "--png", "-o", "out", "--overview"};
    const Outcome json = box.run(run + QStringList{"--json", "-q"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(report.value("overview").toString(), "index.html") << json.out.toStdString();
    // The page is told twice: under its own key and among the files made.
    EXPECT_TRUE(report.value("files").toArray().contains("index.html"));
    const QByteArray page = filechecks::read_file(box.work() + "/out/index.html");
    // The links are relative to the page, so the folder can be moved as a whole.
    EXPECT_TRUE(page.contains("<a href=\"PNG/icon1.png\">") && page.contains("<a href=\"PNG/icon2.png\">"));

    // The summary says where the page is; without the option there is none, and a listing writes none.
    ASSERT_TRUE(QFile::remove(box.work() + "/out/index.html"));
    // The old page was removed before this run, so the path in the message belongs to a page that
    // this run had to write; the removal that follows fails if it is not there.
    const Outcome told = box.run(run);
    EXPECT_EQ(told.status, 0) << told.err.toStdString();
    EXPECT_TRUE(told.err.contains("The overview is " + box.work() + "/out/index.html\n")) << told.err.toStdString();
    ASSERT_TRUE(QFile::remove(box.work() + "/out/index.html"));
    const Outcome plain = box.run({icons, "-p", "^icon[12]$", "--png", "-o", "out", "--json", "-q"});
    // The key is missing altogether without the option, not present with an empty value.
    EXPECT_FALSE(QJsonDocument::fromJson(plain.out.toUtf8()).object().contains("overview")) << plain.out.toStdString();
    // --list wins over --overview: the listing succeeds and not even its output folder is created.
    EXPECT_EQ(box.run({icons, "-p", "^icon[12]$", "-o", "listed", "--overview", "--list"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/out/index.html"));
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/listed"));
}

TEST(Headless, FailuresAreInTheJsonReport)
{
    Sandbox box;
    const QString inkscape = box.failing_inkscape("icon1");
    const Outcome outcome = box.run(
        {icons, "-p", "^icon[12]$", "--png", "-o", "out", "--json", "--render", "per-object", "--inkscape", inkscape});
    // Status 1 does not suppress the report: it is written in full, with the failed object and the
    // one that was made.
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
    const QJsonArray failed = report.value("failed").toArray();
    // An assertion, because the checks below read the first entry.
    ASSERT_EQ(failed.size(), 1) << outcome.out.toStdString();
    EXPECT_EQ(failed.at(0).toObject().value("id").toString(), "icon1");
    EXPECT_EQ(failed.at(0).toObject().value("format").toString(), "png");
    EXPECT_FALSE(failed.at(0).toObject().value("reason").toString().isEmpty());
    // The failed object is in "failed" only; "files" names what really exists.
    EXPECT_EQ(report.value("files").toArray(), (QJsonArray{"PNG/icon2.png"}));
    EXPECT_EQ(png_size(box.work() + "/out/PNG/icon2.png"), QSize(64, 64));
}

TEST(Headless, SignalEndsTheProgramsAndTheRun)
{
    for (const StopSignal &c : stop_signals) {
        Sandbox box;
        std::unique_ptr<QProcess> process(
            box.start({icons, "-p", "^icon[12]$", "--png", "-o", "out", "--inkscape", box.hanging_inkscape()}));
        // Both stand-ins are running once both have written their pid.
        for (int i = 0; i < 600 && box.standin_pids().size() < 2; ++i)
            QThread::msleep(100);
        // The wait above lasts at most 600 x 100 ms, one minute. If fewer than two have reported
        // by then, the signal would not hit a run in full progress, so the case ends here.
        const QStringList pids = box.standin_pids();
        ASSERT_EQ(pids.size(), 2) << c.said;
        ::kill(static_cast<pid_t>(process->processId()), c.signal_number);
        const Outcome outcome = Sandbox::finish(*process);
        EXPECT_EQ(outcome.status, c.status) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.said))) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains("0 files made")) << outcome.err.toStdString();
        // The programs the stop ended did not fail.
        EXPECT_TRUE(outcome.err.contains("0 failures")) << outcome.err.toStdString();
        // Checked after the command itself has ended: no program may outlive the run that started
        // it.
        for (const QString &pid : pids)
            EXPECT_TRUE(process_gone(pid)) << c.said << ": stand-in " << pid.toStdString() << " still runs";
        // The stand-ins were asked to end before they were killed.
        EXPECT_TRUE(filechecks::read_file(box.environment.value("STANDIN_PIDS") + ".term").contains("TERM")) << c.said;
        EXPECT_EQ(entries(box.tmp()), QStringList()) << c.said;
        const QStringList left = entries(box.work() + "/out");
        // The output folder may exist by now, but no picture may be in it, whole or partial.
        EXPECT_FALSE(left.join(' ').contains(".png")) << c.said << ": " << left.join(' ').toStdString();
    }
}

// The same run seen three ways: through a pipe, quietly, and on a terminal. Only a terminal may
// get control characters, which would clutter a log file.
TEST(Headless, ProgressIsRedrawnOnATerminalAndListedElsewhere)
{
    Sandbox box;
    const Outcome piped = box.run({icons, "-p", "^icon[12]$", "--png", "-o", "piped"});
    ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains('\r'));
    const QStringList lines = piped.err.split('\n', Qt::SkipEmptyParts);
    // One progress line for each of the two files and the summary. Either icon may come first, so
    // the patterns fix the count and leave the number of the icon open.
    ASSERT_EQ(lines.size(), 3) << piped.err.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[1/2\\] icon[12]\\.png$").match(lines.at(0)).hasMatch())
        << lines.at(0).toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[2/2\\] icon[12]\\.png$").match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith("2 files made")) << lines.at(2).toStdString();

    const Outcome quiet = box.run({icons, "-p", "^icon[12]$", "--png", "-o", "quiet", "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    // script(1) gives the command a pseudo-terminal as its standard error.
    QProcess script;
    script.setProcessEnvironment(box.environment);
    script.setWorkingDirectory(box.work());
    // script hands this text to a shell, so the paths and the pattern are quoted; the brackets of
    // the pattern would otherwise be open to file name expansion.
    const QString command =
        QStringLiteral("'%1' '%2' -p '^icon[12]$' --png -o terminal").arg(QStringLiteral(TESVIRA_CLI_BINARY), icons);
    // -q drops script's own messages, -e passes on the exit status of the command, and /dev/null
    // takes the recording that script would otherwise leave in the folder.
    script.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(script.waitForFinished(300000));
    EXPECT_EQ(script.exitCode(), 0);
    // Everything written to the pseudo-terminal comes out here, standard error included.
    const QByteArray shown = script.readAllStandardOutput();
    // The carriage return goes back to the start of the line and the sequence after it clears the
    // rest, so each step is drawn over the last one.
    EXPECT_TRUE(shown.contains("\r\033[K[1/2] icon")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r\033[K[2/2] icon")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(" elapsed")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("2 files made")) << shown.toStdString();
    EXPECT_EQ(png_size(box.work() + "/terminal/PNG/icon2.png"), QSize(64, 64));
}

// The command reads the window's settings file but leaves it as it is, byte for byte, and creates
// none where there is none.
TEST(Headless, SettingsGiveToolsAndAreNeverWritten)
{
    Sandbox box;
    const QString folder = box.config() + "/tesvira-qt";
    QDir().mkpath(folder);
    const QByteArray settings = "[Tesvira]\nversion = 0.9\n\n[Settings]\ninkscapepath = "
                                + box.failing_inkscape("icon1").toUtf8() + "\nghostscriptpath = \nthreads = 2\n\n";
    write_file(folder + "/tesvira.conf", settings);
    const Outcome outcome = box.run({icons, "-p", "^icon1$", "--png", "-o", "out", "--render", "per-object"});
    // The stand-in named by the settings refused icon1; an older version's file is still left alone.
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("icon1 png: ")) << outcome.err.toStdString();
    const Outcome listed = box.run({icons, "-p", "^icon1$", "--list", "--json"});
    const QJsonObject taken = QJsonDocument::fromJson(listed.out.toUtf8()).object().value("settings").toObject();
    // The file says 2 where the built-in default is 4, so this value too shows that the file was
    // read.
    EXPECT_EQ(taken.value("threads").toInt(), 2) << listed.out.toStdString();
    EXPECT_EQ(taken.value("inkscape").toString(), box.failing_inkscape("icon1"));
    // The command line still has the last word.
    const Outcome overridden = box.run({icons, "-p", "^icon1$", "--list", "--json", "-j", "5"});
    EXPECT_EQ(
        QJsonDocument::fromJson(overridden.out.toUtf8()).object().value("settings").toObject().value("threads").toInt(),
        5);
    // Compared after an export and two listings, one of them with a thread count that differs from
    // the file.
    EXPECT_EQ(filechecks::read_file(folder + "/tesvira.conf"), settings);
    // Inkscape keeps its own settings beside them; only Tesvira's are looked at.
    EXPECT_EQ(entries(folder), QStringList{"tesvira.conf"});

    // Without a settings file, none is made.
    Sandbox fresh;
    // A new sandbox has no settings folder. Listing and exporting are checked one after the other,
    // as either could create it.
    EXPECT_EQ(fresh.run({icons, "-p", "^icon1$", "--list"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(fresh.config() + "/tesvira-qt"));
    EXPECT_EQ(fresh.run({icons, "-p", "^icon1$", "--png", "-o", "out"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(fresh.config() + "/tesvira-qt"));
}

TEST(Headless, HelpAndVersion)
{
    Sandbox box;
    const Outcome version = box.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tesvira 1.1.0.0\n");
    const Outcome help = box.run({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("usage: tesvira ")) << help.out.toStdString();
    // Most of these are option names; "without asking" is a phrase from the explanations.
    for (const char *name : {"inputfile",  "--help", "-o",        "-p",        "--jpg",         "--png",
                             "--eps",      "--pdf",  "--svg",     "--booklet", "--webp",        "--colorspace",
                             "--with-zip", "--dpi",  "--quality", "--threads", "--inkscape",    "--ghostscript",
                             "--render",   "--list", "--json",    "--quiet",   "without asking"})
        EXPECT_TRUE(help.out.contains(QLatin1String(name))) << name;
    // The help text is wrapped into lines, so a phrase may be split by a break and indentation.
    // Folding all white space into single blanks makes it searchable.
    const QString flowed = help.out.simplified();
    // Taken from the request type itself, so the help has to follow when that default changes.
    const QString render_default = ExportRequest{}.render_mode == RenderMode::Batch ? "batch" : "per-object";
    for (const QString &text :
         {QStringLiteral("(default: the current folder)"), QStringLiteral("(default: rgb)"),
          QStringLiteral("(default: 96)"), QStringLiteral("(default: 90)"),
          QStringLiteral("(default: Threads of the settings file, else 4)"), "(default: " + render_default + ")"})
        EXPECT_TRUE(flowed.contains(text)) << text.toStdString();
}

// The command has to start on machines without a display or the window libraries. Finding the core
// library first shows that ldd really listed something, which gives the two absences their
// meaning.
TEST(Headless, LinksNoWindowLibrary)
{
    const filechecks::ToolRun ldd = filechecks::run("ldd", {QStringLiteral(TESVIRA_CLI_BINARY)});
    ASSERT_EQ(ldd.exit_code, 0);
    EXPECT_TRUE(ldd.out.contains("libQt5Core.so")) << ldd.out.toStdString();
    EXPECT_FALSE(ldd.out.contains("libQt5Gui")) << ldd.out.toStdString();
    EXPECT_FALSE(ldd.out.contains("libQt5Widgets")) << ldd.out.toStdString();
}

// The window's parsing rules hold for the headless command too; the JSON report of a listing shows
// what the command took from the line, without exporting anything.
TEST(Headless, TakesTheWindowsParsingRules)
{
    // A row lists only what differs from the defaults; its output folder is written relative to
    // the parent of the working folder, so "work" means the current folder.
    struct Case {
        const char *name;
        QStringList arguments;
        QJsonObject expected;  // the fields of "settings" that must differ from the defaults
        const char *outputdir = "work";
    };
    // A long option may be shortened as long as its beginning is unique, and a value may follow
    // after "=", after a blank, or directly after a short option, as in -j3. Of repeated options
    // the last one counts. Formats and platform sets are reported in a fixed order: "ios,android"
    // comes back as android, ios.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"unique beginnings and joined values",
         {"--dp=300", "--col", "cmyk", "-j3", "--qual=50", "--pn", "--boo", "--ren=per-object"},
         {{"dpi", 300},
          {"colorspace", "cmyk"},
          {"threads", 3},
          {"quality", 50},
          {"formats", QJsonArray{"png", "booklet"}},
          {"render", "per-object"}}},
        {"last value counts, repeated flag stays set",
         {"--dpi", "1", "--dpi", "2", "--png", "--png", "-j", "16", "--threads", "1", "--colorspace", "cmyk",
          "--colorspace", "rgb"},
         {{"dpi", 2}, {"formats", QJsonArray{"png"}}, {"threads", 1}}},
        {"output folder joined, then replaced", {"-o/elsewhere", "-o", "sub"}, {}, "work/sub"},
        {"tool paths",
         {"--inks", "/opt/ink/inkscape", "--ghost=/opt/gs/gs"},
         {{"inkscape", "/opt/ink/inkscape"}, {"ghostscript", "/opt/gs/gs"}}},
        {"platform sets in their own order, optimised",
         {"--pre", "ios,android", "--opt"},
         {{"presets", QJsonArray{"android", "ios"}}, {"optimize", true}}},
    };
    for (const Case &c : cases) {
        Sandbox box;
        // The listing shows the settings taken from the line without needing a format or a run, so
        // even the invented tool paths in one of the rows do no harm.
        const Outcome outcome = box.run(QStringList{icons, "-p", "^icon1$", "--list", "--json"} + c.arguments);
        ASSERT_EQ(outcome.status, 0) << c.name << "\n" << outcome.err.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        // The full set of defaults, as it is with no settings file: the tools are looked up on
        // PATH the same way here, so the test fits any machine.
        QJsonObject expected{
            {"formats", QJsonArray()},
            {"colorspace", "rgb"},
            {"dpi", 96},
            {"quality", 90},
            {"threads", 4},
            {"render", ExportRequest{}.render_mode == RenderMode::Batch ? "batch" : "per-object"},
            // Without a settings file, the programs found on PATH.
            {"inkscape", QStandardPaths::findExecutable("inkscape")},
            {"ghostscript", QStandardPaths::findExecutable("gs")},
            {"presets", QJsonArray()},
            {"optimize", false},
        };
        // insert() replaces the value of a key that is already there, so the row's fields override
        // the defaults one by one.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            expected.insert(it.key(), it.value());
        // The whole object is compared, so an option that also changed a field its row does not
        // name would fail.
        EXPECT_EQ(report.value("settings").toObject(), expected) << c.name << "\n" << outcome.out.toStdString();
        // The working folder is itself called "work", so going up and down again gives the same
        // folder, and "work/sub" is the relative -o taken from there. The earlier "/elsewhere" has
        // left no trace.
        EXPECT_EQ(report.value("outputdir").toString(),
                  QDir::cleanPath(box.work() + "/.." + "/" + QLatin1String(c.outputdir)))
            << c.name;
        EXPECT_EQ(entries(box.work()), QStringList()) << c.name;
    }
}

}  // namespace
