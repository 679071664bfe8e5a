// One whole export run through the engine, as both front ends start it: the checks that stop a run
// before anything is written, the files and progress of a run, and what a failed run leaves.
#include "engine/error.h"
#include "engine/run/exportrun.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace {

// Holds the IDs icon1 to icon12; the first two render at 64 x 64 pixels at scale 1.
const QString icons_svg = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
// Rectangles of 40 x 20 with labels: a space, a "/", non-ASCII, none, two equal ones ("twin1",
// "twin2"), and "ghost", labelled as plain's file of scale 2 would be named.
const QString labelled_svg = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg");
// Holds the IDs "a/b" and "a_b", which both turn into the file name a_b.
const QString odd_ids_svg = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/odd-ids.svg");

// Gives each test fresh folders: temp_root for what the engine puts in the system's temporary
// folder, scratch for drawings and scripts the test writes, and output for results. Tests start
// from request(), change what their case needs and look at temporary_folders() at the end.
class ExportRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A private system temporary folder shows exactly which temporary folders a run leaves.
        saved_tmpdir = qgetenv("TMPDIR");
        // The three QTemporaryDir members exist before SetUp runs, so they lie in the real
        // temporary folder. Whatever appears in temp_root later was therefore made after this
        // line, by the run or by the tools it starts, which inherit the variable.
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
    }
    // Runs before the members' destructors delete the folders, so TMPDIR no longer names temp_root
    // once that is gone.
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    // The smallest request that works: icon1 and icon2 as PNG, with the installed tools at fixed
    // paths. A test that expects a refusal changes this one, so the change is the cause of what it
    // sees.
    ExportRequest request(const QString &output) const
    {
        ExportRequest r;
        r.inputfile = icons_svg;
        r.pattern = QStringLiteral("^icon(1|2)$");
        r.outputdir = output;
        r.formats.set(Format::Png);
        r.inkscape_path = QStringLiteral("/usr/bin/inkscape");
        r.ghostscript_path = QStringLiteral("/usr/bin/gs");
        r.threads = 2;
        return r;
    }

    // Writes a file into the scratch folder and returns its path; an existing file of that name is
    // overwritten. EXPECT is used because ASSERT needs a function that returns void.
    QString file(const QString &name, const QByteArray &content, bool executable = false) const
    {
        const QString path = scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the buffer, so the content is complete before the engine reads the
        // drawing or starts the script.
        f.close();
        // setPermissions replaces the whole set, so reading and writing are listed again beside
        // the right to execute.
        if (executable)
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Hidden entries are listed too, or a leftover whose name starts with a dot would go
    // unnoticed.
    QStringList temporary_folders() const
    {
        return QDir(temp_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir temp_root, scratch, output;
    QByteArray saved_tmpdir;
};

// Each row spoils the working request in one respect and starts the run. The exception must carry
// the right kind, text and refusal, and neither the output folder nor a temporary folder may exist
// afterwards.
TEST_F(ExportRunTest, RunsThatCannotStartSayWhyAndWriteNothing)
{
    const QString out = output.filePath("out");
    const QString a_file = file("a-file", "not a folder");
    struct Case {
        const char *name;
        // Receives a fresh copy of the working request, so rows do not influence each other. Rows
        // may capture the fixture or a_file, as both outlive the loop.
        std::function<void(ExportRequest &)> change;
        const char *kind;
        QString says;
        // How a front end that words refusals itself tells them apart.
        Refusal refusal;
        // Rows that have nothing to do with a tool leave out these two fields; the defaults then
        // require that the run reports no tool fault.
        QString tool = QString();
        toolprobe::Problem problem = toolprobe::Problem::None;
    };
    const Case cases[] = {
        {"no drawing", [](ExportRequest &r) { r.inputfile.clear(); }, "TesviraRequestError", "No SVG drawing",
         Refusal::NoInput},
        {"no format", [](ExportRequest &r) { r.formats.set(Format::Png, false); }, "TesviraRequestError",
         "No export format", Refusal::NoFormat},
        {"missing drawing", [this](ExportRequest &r) { r.inputfile = scratch.filePath("none.svg"); },
         "TesviraFileNotFoundError", scratch.filePath("none.svg"), Refusal::InputMissing},
        {"folder as drawing", [this](ExportRequest &r) { r.inputfile = scratch.path(); }, "TesviraFileNotFoundError",
         "is not a file", Refusal::InputNotFile},
        {"broken XML", [this](ExportRequest &r) { r.inputfile = file("broken.svg", "<svg>\n<g id=\"a\">\n</svg>\n"); },
         "TesviraParseError", "broken.svg:3:", Refusal::Unreadable},
        {"invalid pattern", [](ExportRequest &r) { r.pattern = "icon("; }, "TesviraPatternError", "",
         Refusal::BadPattern},
        {"no match", [](ExportRequest &r) { r.pattern = "^nothing$"; }, "TesviraNoMatchError", "^nothing$",
         Refusal::NoMatch},
        {"output is a file", [&a_file](ExportRequest &r) { r.outputdir = a_file; }, "TesviraOutputFolderError", a_file,
         Refusal::OutputNotFolder},
        {"output under a file", [&a_file](ExportRequest &r) { r.outputdir = a_file + "/out"; },
         "TesviraOutputFolderError", a_file, Refusal::OutputNotUsable},
        {"Inkscape missing", [this](ExportRequest &r) { r.inkscape_path = scratch.filePath("no-inkscape"); },
         "TesviraToolMissingError", "", Refusal::Tool, "Inkscape", toolprobe::Problem::Missing},
        {"Ghostscript as Inkscape", [](ExportRequest &r) { r.inkscape_path = "/usr/bin/gs"; }, "TesviraLaunchError",
         "is not Inkscape", Refusal::Tool, "Inkscape", toolprobe::Problem::NotTheTool},
        {"unknown token in the file names", [](ExportRequest &r) { r.name_template = "{id}-{width}"; },
         "TesviraRequestError", "{width}", Refusal::NameTemplate},
        {"empty file names", [](ExportRequest &r) { r.name_template.clear(); }, "TesviraRequestError", "empty",
         Refusal::NameTemplate},
        {"no size", [](ExportRequest &r) { r.scales.clear(); }, "TesviraRequestError", "No size", Refusal::NoScale},
        {"negative size",
         [](ExportRequest &r) {
             // One bad value is enough: the 1 is valid, and the list is refused because of the -2.
             r.scales = {1, -2};
         },
         "TesviraRequestError", "-2", Refusal::NoScale},
        {"Ghostscript missing for the booklet",
         [this](ExportRequest &r) {
             // The request for PNG in RGB does without Ghostscript, so the booklet has to be added
             // before its missing path matters.
             r.formats.set(Format::Booklet);
             r.ghostscript_path = scratch.filePath("no-gs");
         },
         "TesviraToolMissingError", "", Refusal::Tool, "Ghostscript", toolprobe::Problem::Missing},
        {"optipng missing for optimised PNGs",
         [this](ExportRequest &r) {
             // The path of optipng is wrong and optimising is on; the message must name the path
             // that was tried.
             r.optimize = true;
             r.optipng_path = scratch.filePath("no-optipng");
         },
         "TesviraToolMissingError", "no-optipng", Refusal::Tool, "optipng", toolprobe::Problem::Missing},
        {"Ghostscript as optipng for a platform set",
         [](ExportRequest &r) {
             // With PNG off, the favicon set is all that is asked for. It must pass the check for
             // a missing format and still lead to the check of optipng.
             r.formats.set(Format::Png, false);
             r.presets = {Preset::Favicon};
             r.optimize = true;
             r.optipng_path = "/usr/bin/gs";
         },
         "TesviraLaunchError", "is not optipng", Refusal::Tool, "optipng", toolprobe::Problem::NotTheTool},
        {"pixel size of 0",
         [](ExportRequest &r) {
             // The 16 is usable; the 0 beside it refuses the request, and the message names the
             // value.
             r.sizes = {16, 0};
         },
         "TesviraRequestError", "pixel size 0", Refusal::NoScale},
        // Choices each fine alone: the window and every other front end meet the same refusal.
        {"pixel sizes with scales",
         [](ExportRequest &r) {
             // The message has to quote both lists, so that the user sees which two choices
             // exclude each other.
             r.sizes = {16, 32};
             r.scales = {2};
         },
         "TesviraRequestError", "(16,32) and scales (2)", Refusal::Conflict},
        {"changed files only without a manifest",
         [](ExportRequest &r) {
             // The manifest is switched off explicitly here and in the two rows after, each time
             // beside an option that depends on it.
             r.manifest = false;
             r.changed_only = true;
         },
         "TesviraRequestError", "changed files needs the manifest", Refusal::Conflict},
        {"pruning without a manifest",
         [](ExportRequest &r) {
             r.manifest = false;
             r.prune = true;
         },
         "TesviraRequestError", "no longer selected needs the manifest", Refusal::Conflict},
        {"a manifest file and no manifest",
         [this](ExportRequest &r) {
             r.manifest = false;
             r.manifest_file = scratch.filePath("list.json");
         },
         "TesviraRequestError", "needs the manifest", Refusal::Conflict},
    };
    for (const Case &c : cases) {
        ExportRequest r = request(out);
        c.change(r);
        ExportRun run(r);
        QString kind;
        QString message;
        Refusal refusal = Refusal::None;
        try {
            // The refusal must be thrown from this call. If nothing is thrown, kind and refusal
            // keep their starting values and the checks below fail.
            run.start();
        } catch (const BaseTesviraException &error) {
            kind = QString::fromUtf8(error.kind());
            message = error.text();
            refusal = error.refusal();
        }
        EXPECT_EQ(kind, QString::fromUtf8(c.kind)) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << c.name << ": " << message.toStdString();
        EXPECT_EQ(refusal, c.refusal) << c.name;
        EXPECT_EQ(run.tool_fault().tool, c.tool) << c.name;
        EXPECT_EQ(run.tool_fault().verdict.problem, c.problem) << c.name;
        // A refused run must not count as running, or a front end would wait for an end that never
        // comes.
        EXPECT_FALSE(run.is_running()) << c.name;
        // All rows share this folder name, so a folder made by one row would show up at once.
        EXPECT_FALSE(QFileInfo::exists(out)) << c.name;
        EXPECT_TRUE(temporary_folders().isEmpty()) << c.name;
    }
}

TEST_F(ExportRunTest, ARunMakesEveryFileAndCountsItsProgress)
{
    // A drawing whose name starts with "-" and a folder given as "~/...": neither may be misread.
    QDir::setCurrent(scratch.path());
    // The copy is named relative to the current folder, set just above. An absolute path would
    // start with "/" and hide the leading dash from the tools.
    ASSERT_TRUE(QFile::copy(icons_svg, scratch.filePath("-lead.svg")));
    const QByteArray saved_home = qgetenv("HOME");
    // "~" now leads to the output folder, which keeps the run out of the real home folder.
    qputenv("HOME", QFile::encodeName(output.path()));

    ExportRequest r = request(QStringLiteral("~/set"));
    r.inputfile = QStringLiteral("-lead.svg");
    r.formats.set(Format::Pdf);
    r.formats.set(Format::Zip);
    ExportRun run(r);
    QList<ExportProgress> events;
    // Connected before run(), as the events arrive while that call is working.
    QObject::connect(&run, &ExportRun::progress, [&events](const ExportProgress &event) { events << event; });
    const ExportResult result = run.run();
    // Restored before the first ASSERT, which could leave the function and pass the changed HOME
    // on to later tests.
    qputenv("HOME", saved_home);

    const QString folder = output.filePath("set");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.objects, (QStringList{"icon1", "icon2"}));
    EXPECT_EQ(result.formats, (QStringList{"PDF", "PNG", "ZIP"}));
    EXPECT_EQ(result.outputdir, folder);
    QStringList files = result.files;
    // Two threads finish in no fixed order, so the paths are sorted before comparing.
    files.sort();
    EXPECT_EQ(files, (QStringList{folder + "/PDF/icon1.pdf", folder + "/PDF/icon2.pdf", folder + "/PNG/icon1.png",
                                  folder + "/PNG/icon2.png", folder + "/ZIP/icon1.zip", folder + "/ZIP/icon2.zip"}));
    for (const QString &id : {QStringLiteral("icon1"), QStringLiteral("icon2")}) {
        EXPECT_EQ(QImage(folder + "/PNG/" + id + ".png").size(), QSize(64, 64)) << id.toStdString();
        EXPECT_EQ(filechecks::pdf_pages(folder + "/PDF/" + id + ".pdf"), 1) << id.toStdString();
        // "-Z1" prints one member name per line; two lines are the object's PNG and PDF.
        const filechecks::ToolRun listing = filechecks::run("unzip", {"-Z1", folder + "/ZIP/" + id + ".zip"});
        EXPECT_EQ(listing.out.trimmed().split('\n').size(), 2) << listing.out.toStdString();
    }

    // One event per finished output, counting up to the total the run announced.
    ASSERT_EQ(events.size(), result.expected_outputs);
    // done must rise by one with each event and total must stay the same throughout, so a progress
    // bar can rely on every single event.
    for (int i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].done, i + 1);
        EXPECT_EQ(events[i].total, result.expected_outputs);
    }
    // A run without failures leaves no log, neither on disk nor as a path in the result.
    EXPECT_FALSE(QFileInfo::exists(folder + "/tesvira.log"));
    EXPECT_TRUE(result.log_path.isEmpty());
    EXPECT_TRUE(temporary_folders().isEmpty());
}

TEST_F(ExportRunTest, AFailedRunKeepsItsLogAndGivesReasons)
{
    const QString out = output.filePath("out");
    ExportRequest r = request(out);
    // The script looks through its arguments and ends with status 3 when icon2 is asked for. Any
    // other call is handed to the real Inkscape with the same arguments, so icon1 comes out
    // normally.
    r.inkscape_path = file(
        "inkscape-refuses-icon2",
        "#!/bin/sh\nfor a; do [ \"$a\" = --export-id=icon2 ] && { echo 'refusing icon2'; exit 3; }; done\n"
        "exec /usr/bin/inkscape \"$@\"\n",
        true);
    r.probe_tools = false;
    // In this mode the ID reaches Inkscape as the argument --export-id=..., which is what the
    // script looks for. A shell line would carry it elsewhere, and nothing would fail.
    r.render_mode = RenderMode::PerObject;
    ExportRun run(r);
    QList<ExportProgress> events;
    QObject::connect(&run, &ExportRun::progress, [&events](const ExportProgress &event) { events << event; });
    const ExportResult result = run.run();

    // ASSERT, because the next lines read element 0.
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].id, "icon2");
    EXPECT_EQ(result.failures[0].format, "png");
    // The failed output is reported too: the progress ends at its total, and says which one failed.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last().done, events.last().total);
    EXPECT_EQ(events.last().total, result.expected_outputs);
    // Gathers the files of failed events. Only the outcome tells them apart, as they count towards
    // done like the others.
    QStringList failed;
    for (const ExportProgress &event : events)
        if (event.outcome == ExportProgress::Outcome::Failed)
            failed << event.file;
    EXPECT_EQ(failed, QStringList{"icon2.png"});
    EXPECT_TRUE(result.failures[0].reason.contains("exit status 3")) << result.failures[0].reason.toStdString();
    EXPECT_EQ(result.files, QStringList{out + "/PNG/icon1.png"});
    EXPECT_EQ(result.log_path, out + "/tesvira.log");
    // The log must hold both what the tool printed and the run's own closing count.
    const QByteArray log = filechecks::read_file(result.log_path);
    EXPECT_TRUE(log.contains("refusing icon2")) << log.toStdString();
    EXPECT_TRUE(log.contains("Failed: 1")) << log.toStdString();
    EXPECT_TRUE(temporary_folders().isEmpty());
}

// Runs the same five objects in both render modes and expects the same files, failures and log
// lines from each.
TEST_F(ExportRunTest, ObjectsRenderFromTheirOwnDocumentsAndTheLogNamesTheOthers)
{
    // A selected clone, which Inkscape cannot export as PDF or SVG from the drawing; an object whose
    // paint the drawing lacks, which has no document of its own; an id Inkscape cannot address,
    // made from its own document under another; and one such id left to the whole drawing, whose
    // failure keeps the log.
    const QString drawing = file(
        "clone.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
        "height='50'><rect id='plain' width='20' height='20' fill='#c33'/>"
        "<use id='clone' xlink:href='#plain' x='30' y='10'/>"
        "<rect id='lost' x='60' width='20' height='20' fill='url(#nowhere)' stroke='#000'/>"
        "<rect id='semi;colon' y='30' width='10' height='10'/>"
        "<rect id='lost;colon' x='40' y='30' width='10' height='10' fill='url(#gone)'/></svg>");
    for (const RenderMode mode : {RenderMode::Batch, RenderMode::PerObject}) {
        SCOPED_TRACE(mode == RenderMode::Batch ? "batch" : "per object");
        const QString out = output.filePath(mode == RenderMode::Batch ? "batch" : "single");
        ExportRequest r = request(out);
        r.inputfile = drawing;
        // Matches any ID, so all five objects are selected.
        r.pattern = QStringLiteral(".");
        r.formats.set(Format::Pdf);
        r.formats.set(Format::Svg);
        r.render_mode = mode;
        ExportRun run(r);
        const ExportResult result = run.run();

        // "lost;colon" meets both obstacles: its paint is missing, so it gets no document of its
        // own, and its semicolon cannot be passed for the whole drawing. PNG, PDF and SVG each
        // fail for it, which makes three.
        ASSERT_EQ(result.failures.size(), 3);  // the last id's three formats
        for (const ExportFailure &failure : result.failures) {
            EXPECT_EQ(failure.id, "lost;colon");
            EXPECT_TRUE(failure.reason.startsWith("Inkscape cannot export an id with ';' from the whole drawing"))
                << failure.reason.toStdString();
            EXPECT_TRUE(failure.reason.contains("it refers to #gone")) << failure.reason.toStdString();
        }
        for (const QString &id :
             {QStringLiteral("plain"), QStringLiteral("clone"), QStringLiteral("lost"), QStringLiteral("semi;colon")}) {
            SCOPED_TRACE(id.toStdString());
            // The black stroke of "lost" is one unit wide and lies half outside the rectangle, so
            // 20 + 0.5 + 0.5 = 21 pixels. The other sides are the plain widths, as those objects
            // have no stroke.
            const int side = id == "lost" ? 21 : id == "semi;colon" ? 10 : 20;
            EXPECT_EQ(QImage(out + "/PNG/" + id + ".png").size(), QSize(side, side));
            EXPECT_EQ(filechecks::pdf_pages(out + "/PDF/" + id + ".pdf"), 1);
            // The SVG must carry the object's own ID, also for "semi;colon", which was rendered
            // under another one.
            EXPECT_TRUE(filechecks::read_file(out + "/SVG/" + id + ".svg").contains("id=\"" + id.toUtf8() + "\""));
        }
        const QByteArray log = filechecks::read_file(result.log_path);
        // The three are "plain", "clone" and "semi;colon"; the two with a missing paint go through
        // the whole drawing.
        EXPECT_TRUE(log.contains("Objects rendered from a document of their own: 3 of 5")) << log.toStdString();
        EXPECT_TRUE(
            log.contains("'lost' is rendered from the whole drawing: it refers to #nowhere, which the "
                         "drawing lacks"))
            << log.toStdString();
    }
    EXPECT_TRUE(temporary_folders().isEmpty());
}

TEST_F(ExportRunTest, AFailedRunWhoseLogCannotBeCopiedKeepsItInItsTemporaryFolder)
{
    const QString out = output.filePath("out");
    // A folder where the copy of the log would go.
    ASSERT_TRUE(QDir().mkpath(out + "/tesvira.log"));
    ExportRequest r = request(out);
    // Fails on every call, whatever the arguments, so neither object gets a file.
    r.inkscape_path = file("inkscape-fails", "#!/bin/sh\necho 'cannot draw'\nexit 3\n", true);
    // With the check of the tools on, a program that always ends with status 3 could be refused
    // before anything is rendered, and there would be no log to look at.
    r.probe_tools = false;
    r.render_mode = RenderMode::PerObject;
    ExportRun run(r);
    const ExportResult result = run.run();

    // One failure for each of icon1 and icon2, as PNG is the only format.
    EXPECT_EQ(result.failures.size(), 2);
    const QStringList kept = temporary_folders();
    // Exactly one folder may stay behind, the one that holds the log; the next line takes its
    // name.
    ASSERT_EQ(kept.size(), 1);
    // The result must point to the log that can be read, not to the place in the output folder
    // where the copy failed.
    EXPECT_EQ(result.log_path, temp_root.path() + "/" + kept.first() + "/tesvira.log");
    const QByteArray log = filechecks::read_file(result.log_path);
    EXPECT_TRUE(log.contains("cannot draw")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("----------\nFailed: 2 \n")) << log.toStdString();
    // Neither a copy in the making nor anything else is left in the output folder: the files made,
    // the manifest that lists them for the next run, the log.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{".tesvira-manifest.json", "PNG", "tesvira.log"}));
    // The format folder is made although no file in it succeeded, and no half-written image may be
    // left there.
    EXPECT_TRUE(QDir(out + "/PNG").isEmpty());
}

TEST_F(ExportRunTest, SelectionWarningsAndIdsInkscapeCannotAddressReachTheResult)
{
    const QString out = output.filePath("out");
    ExportRequest r = request(out);
    // The ID "dup" stands twice, at 10 x 10 and at 5 x 5, so the size of the picture tells which
    // of the two was exported.
    r.inputfile = file(
        "ids.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
        "<rect id=\"a;b\" width=\"12\" height=\"8\"/><rect id=\"dup\" x=\"20\" width=\"10\" height=\"10\"/>"
        "<rect id=\"dup\" x=\"30\" width=\"5\" height=\"5\"/></svg>\n");
    r.pattern = QStringLiteral(".");
    r.formats.set(Format::Booklet);
    ExportRun run(r);
    const ExportResult result = run.run();

    // An ID that occurs twice is selected once, and the warning must name it.
    EXPECT_EQ(result.objects, (QStringList{"a;b", "dup"}));
    ASSERT_FALSE(result.warnings.isEmpty());
    EXPECT_TRUE(result.warnings.join(' ').contains("dup")) << result.warnings.join(' ').toStdString();
    // "a;b" would make Inkscape export "a" and "b": it is exported from its own document under
    // another id, and its files are its own (12 x 8, not another object's 10 x 10).
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.value(0).reason.toStdString();
    EXPECT_EQ(QImage(out + "/PNG/a;b.png").size(), QSize(12, 8));
    // The first element with the ID is the one exported: 10 x 10, not 5 x 5.
    EXPECT_EQ(QImage(out + "/PNG/dup.png").size(), QSize(10, 10));
    // The pattern "." names the booklet; it must not become a hidden file.
    EXPECT_EQ(filechecks::pdf_pages(out + "/BOOKLET/_-booklet.pdf"), 2);
}

// Looks at names alone: prepare() selects the objects and works out their names, and the last
// check shows that it creates no output folder.
TEST_F(ExportRunTest, FileNamesComeFromTheTemplateAndLabels)
{
    // One template applied to one selection, with the names expected for it.
    struct Case {
        const char *name_template;
        const char *pattern;
        QStringList names;  // of the selected objects, in document order
    };
    const Case cases[] = {
        {"{id}", "^(star|arrow|plain)$", {"star", "arrow", "plain"}},
        // A "/" becomes "_" as in an ID; spaces and non-ASCII letters stay; no label: the ID.
        {"{label}", "^(star|arrow|cafe|plain)$", {"Star icon", "left_right", "Café ☕", "plain"}},
        {"{n}-{label}", "^(star|twin1|twin2)$", {"1-Star icon", "2-Twin", "3-Twin"}},
        {"{id}@{scale}x", "^star$", {"star@1x"}},
        {"icon/{id}", "^star$", {"icon_star"}},
    };
    for (const Case &c : cases) {
        ExportRequest r = request(output.filePath("out"));
        r.inputfile = labelled_svg;
        r.pattern = QLatin1String(c.pattern);
        r.name_template = QLatin1String(c.name_template);
        ExportRun run(r);
        run.prepare();
        // Names are gathered in the order of objects(), which must be document order for {n} to
        // count as expected.
        QStringList names;
        for (const QString &id : run.objects())
            names << run.name_of(id);
        EXPECT_EQ(names, c.names) << c.name_template;
    }

    // {n} is as wide as the run's count: twelve icons go from 01 to 12.
    ExportRequest r = request(output.filePath("out"));
    // Without an end anchor the pattern also takes icon10 to icon12, which brings the count to two
    // digits.
    r.pattern = QStringLiteral("^icon");
    r.name_template = QStringLiteral("{n}_{label}");
    ExportRun run(r);
    run.prepare();
    // A count of twelve is what makes {n} two digits wide; with another number the names below
    // would not hold.
    ASSERT_EQ(run.objects().size(), 12);
    EXPECT_EQ(run.name_of("icon1"), "01_icon1");
    EXPECT_EQ(run.name_of("icon12"), "12_icon12");
    EXPECT_EQ(run.label_of("icon1"), "icon1");
    EXPECT_FALSE(QFileInfo::exists(output.filePath("out")));
}

// Two files at one path would overwrite each other, and a name over 255 bytes cannot be created.
// Both are found from the names alone, before any folder exists, and the advice must fit the
// template in use.
TEST_F(ExportRunTest, NamesThatClashOrPassTheLimitAreRefusedBeforeAnythingIsWritten)
{
    // Longer than a file name may be even before an ID is added.
    const QString long_text(300, QLatin1Char('x'));
    // A row also lists texts that must not appear: advice about labels, say, is useless when the
    // template has no {label}.
    struct Case {
        const char *why;
        QString drawing;
        QString name_template;
        const char *pattern;
        std::vector<double> scales;
        Refusal refusal;
        QStringList told;      // in the message
        QStringList not_told;  // advice that does not fit the template in use
    };
    const Case cases[] = {
        {"equal labels",
         labelled_svg,
         "{label}",
         "^(star|twin1|twin2)$",
         {1},
         Refusal::NameClash,
         {"\"twin1\" and \"twin2\"", "PNG/Twin.png", "other labels"},
         {}},
        {"a label equal to another object's scaled name",
         labelled_svg,
         "{label}",
         "^(plain|ghost)$",
         {1, 2},
         Refusal::NameClash,
         {"\"plain\" and \"ghost\"", "PNG/plain@2x.png"},
         {}},
        {"no {id} in the names",
         labelled_svg,
         "logo",
         "^(star|arrow)$",
         {1},
         Refusal::NameClash,
         {"\"star\" and \"arrow\"", "PNG/logo.png", "Put {id} or {n}"},
         {"labels"}},
        {"IDs that differ in a separator alone",
         odd_ids_svg,
         "{id}",
         "^a.b$",
         {1},
         Refusal::NameClash,
         {"\"a/b\" and \"a_b\"", "PNG/a_b.png", "another ID", "put {n}"},
         {"put {id}", "labels"}},
        {"a template too long",
         labelled_svg,
         long_text + "{id}",
         "^(star|arrow)$",
         {1},
         Refusal::NameTooLong,
         {"\"star\" as " + long_text + "star.png (308 bytes)", "\"arrow\"", "shorter ID"},
         {"label"}},
        {"a label too long in a scaled name",
         labelled_svg,
         "{label}" + QString(240, QLatin1Char('y')),
         "^star$",
         {1, 2},
         Refusal::NameTooLong,
         {"\"star\" as Star icon", "@2x.png (256 bytes)", "shorter label"},
         {}},
    };
    for (const Case &c : cases) {
        const QString out = output.filePath("out");
        ExportRequest r = request(out);
        r.inputfile = c.drawing;
        r.pattern = QLatin1String(c.pattern);
        r.name_template = c.name_template;
        r.scales = c.scales;
        // Archives would clash as well, being named after the objects; the message is still
        // expected to name the PNG.
        r.formats.set(Format::Zip);
        ExportRun run(r);
        QString message;
        Refusal refusal = Refusal::None;
        try {
            run.start();
        } catch (const BaseTesviraException &error) {
            message = error.text();
            refusal = error.refusal();
        }
        EXPECT_EQ(refusal, c.refusal) << c.why << ": " << message.toStdString();
        // Every listed text must be found, so a message that names the objects but not the file
        // fails.
        for (const QString &text : c.told)
            EXPECT_TRUE(message.contains(text)) << c.why << ": " << message.toStdString();
        for (const QString &text : c.not_told)
            EXPECT_FALSE(message.contains(text)) << c.why << ": " << message.toStdString();
        EXPECT_FALSE(run.is_running()) << c.why;
        EXPECT_FALSE(QFileInfo::exists(out)) << c.why;
        // The refusal must come before the run makes its temporary folder, or must remove it
        // again.
        EXPECT_TRUE(temporary_folders().isEmpty()) << c.why;
    }
}

// Combines three scales with all the raster formats, a vector format and archives, then compares
// the files, the archives' members and the progress count with what the selection implies.
TEST_F(ExportRunTest, EachScaleMakesEveryRasterFileAtItsSizeAndVectorFilesOnce)
{
    const QString out = output.filePath("out");
    ExportRequest r = request(out);
    r.inputfile = labelled_svg;
    r.pattern = QStringLiteral("^(star|arrow)$");
    r.name_template = QStringLiteral("{label}");
    r.scales = {1, 2, 0.5};
    // PNG is already on from request(), so three raster formats are made in all.
    for (const Format format : {Format::Jpg, Format::Webp, Format::Pdf, Format::Zip})
        r.formats.set(format);
    ExportRun run(r);
    int events = 0;
    QObject::connect(&run, &ExportRun::progress, [&events](const ExportProgress &) { ++events; });
    const ExportResult result = run.run();
    ASSERT_TRUE(result.succeeded()) << (result.failures.isEmpty() ? "" : result.failures[0].reason.toStdString());

    struct Size {
        const char *suffix;
        QSize pixels;
    };
    // The rectangles are 40 x 20, so scale 2 gives 80 x 40 and scale 0.5 gives 20 x 10. Scale 1
    // adds no suffix to the name.
    const Size sizes[] = {{"", {40, 20}}, {"@2x", {80, 40}}, {"@0.5x", {20, 10}}};
    QStringList expected;
    // These are the labels as file names; the "/" in the label of "arrow" has become "_".
    for (const QString name : {"Star icon", "left_right"}) {
        for (const Size &size : sizes) {
            const QString stem = name + QLatin1String(size.suffix);
            const QString png = out + "/PNG/" + stem + ".png";
            const QString jpg = out + "/JPG/" + stem + ".jpg";
            const QString webp = out + "/WEBP/" + stem + ".webp";
            EXPECT_EQ(QImage(png).size(), size.pixels) << png.toStdString();
            // JPG and WEBP are measured by their own decoders through the helpers, so each file
            // must really be in the format its suffix claims.
            const auto jpeg = filechecks::djpeg(jpg);
            ASSERT_TRUE(jpeg.has_value()) << jpg.toStdString();
            EXPECT_EQ(QSize(jpeg->width, jpeg->height), size.pixels) << jpg.toStdString();
            const auto decoded = filechecks::dwebp(webp);
            ASSERT_TRUE(decoded.has_value()) << webp.toStdString();
            EXPECT_EQ(QSize(decoded->width, decoded->height), size.pixels) << webp.toStdString();
            expected << png << jpg << webp;
        }
        // Vector files are made once, under the name of scale 1.
        EXPECT_EQ(filechecks::pdf_pages(out + "/PDF/" + name + ".pdf"), 1);
        expected << out + "/PDF/" + name + ".pdf" << out + "/ZIP/" + name + ".zip";
        // The object's archive holds every size of it and nothing of the other object.
        QStringList members;
        for (const filechecks::ZipMember &member : filechecks::zip_members(out + "/ZIP/" + name + ".zip"))
            members << member.name;
        members.sort();
        // Three sizes in three raster formats and one PDF make ten members per archive.
        QStringList wanted;
        for (const Size &size : sizes)
            for (const char *suffix : {".png", ".jpg", ".webp"})
                wanted << name + QLatin1String(size.suffix) + QLatin1String(suffix);
        wanted << name + ".pdf";
        wanted.sort();
        EXPECT_EQ(members, wanted);
    }
    QStringList files = result.files;
    files.sort();
    expected.sort();
    // Equal sorted lists mean that nothing is missing, nothing is reported twice and no PDF exists
    // per scale.
    EXPECT_EQ(files, expected);
    // Every file and Inkscape's PDF of each object is counted, as announced.
    EXPECT_EQ(events, result.expected_outputs);
    // Two objects with three formats at three scales and one PDF each make 2 * 10 = 20, and the
    // archives add one step together: 21, although 22 files are reported.
    EXPECT_EQ(result.expected_outputs, 2 * (3 * 3 + 1) + 1);
}

}  // namespace
