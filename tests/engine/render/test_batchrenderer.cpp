// The batched renderer against the per-object one with the real Inkscape, and with stand-ins that
// wrap it to die or hang on one object.
#include "engine/documents/objectdocuments.h"
#include "engine/error.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/batchrenderer.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/selection/svgparser.h"

#include "support/filechecks.h"
#include "support/modalanswerer.h"
#include "support/standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

// Exports objects through BatchRenderer and checks the files against those PerObjectRenderer makes
// of the same objects. The fixture owns the log, the child processes and the Setup that both
// renderers are built from; a test changes Setup before it builds its batch renderer. The number
// of shells started and the log tell whether a file came from a shell or was made on its own,
// which the files cannot show. For deaths, hangs and cancelling, a shell script takes Inkscape's
// place and passes the lines on to the real one.
const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString inkscape = QStringLiteral("/usr/bin/inkscape");
// icon1 is the beginning of icon10, so a lookup by the start of an ID would show up here.
const QStringList icons{"icon1", "icon2", "icon3", "icon10"};

// The multiline option lets ^ and $ match at each line of pdfinfo's output. The result is empty
// when there is no such line, so callers also check for that: two failures would otherwise compare
// equal.
QString pdf_page_size(const QString &pdf)
{
    const auto match = QRegularExpression(QStringLiteral("^Page size:\\s+(.*)$"), QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(filechecks::run(QStringLiteral("pdfinfo"), {pdf}).out));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The name directly after %% keeps %%HiResBoundingBox from matching. Latin-1 maps each byte to one
// character, so binary data in the file cannot upset the decoding.
QString eps_bounding_box(const QString &eps)
{
    const auto match = QRegularExpression(QStringLiteral("^%%BoundingBox:(.*)$"), QRegularExpression::MultilineOption)
                           .match(QString::fromLatin1(filechecks::read_file(eps)));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// Object IDs a plain SVG file holds, from the example's icons.
QStringList icons_in(const QString &svg)
{
    // The closing quote is part of the text looked for, so icon1 is not found in id="icon10".
    const QString text = QString::fromUtf8(filechecks::read_file(svg));
    QStringList found;
    for (int i = 1; i <= 12; ++i)
        if (text.contains(QStringLiteral("id=\"icon%1\"").arg(i)))
            found << QStringLiteral("icon%1").arg(i);
    return found;
}

class BatchRendererTest : public ::testing::Test
{
protected:
    // Setup gets plain pointers to the log and the children, which the fixture owns. They outlive
    // the renderers, as those are local to the test bodies.
    void SetUp() override
    {
        log = std::make_unique<ExportLog>(root.filePath(QStringLiteral("tesvira.log")));
        setup.inkscape = inkscape;
        setup.inputfile = drawing;
        setup.dpi = 96;
        setup.log = log.get();
        setup.children = &children;
    }

    QString folder(const QString &name) const
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A stand-in for Inkscape written for this test.
    QString script(const QString &name, const QString &body) const
    {
        return write_standin(root.filePath(name), "#!/bin/sh\n" + body.toUtf8());
    }

    // The per-object PNGs every case is compared with, made once per test.
    QString reference_png(const QString &id)
    {
        const QString path = folder(QStringLiteral("reference")) + QLatin1Char('/') + id + QStringLiteral(".png");
        // The file's name holds the ID alone. Within one test the drawing and the resolution must
        // therefore stay the same between calls, or an outdated reference would be reused.
        if (!QFileInfo::exists(path))
            PerObjectRenderer(setup).render(QStringLiteral("png"), id, path);
        return path;
    }

    // Flushed first, so that lines still held in memory are in the file when it is read.
    QString log_text() const
    {
        log->flush();
        return QString::fromUtf8(filechecks::read_file(log->path()));
    }

    // Declared before the log and so destroyed after it: the log is gone before its folder is
    // removed.
    QTemporaryDir root;
    std::unique_ptr<ExportLog> log;
    ChildProcesses children;
    Renderer::Setup setup;
};

TEST_F(BatchRendererTest, BatchedFilesEqualPerObjectFiles)
{
    const QString single = folder(QStringLiteral("single"));
    const QString batch = folder(QStringLiteral("batch"));
    // SVG first: the shell must open the drawing again for the exports after it.
    const QStringList types{"svg", "png", "pdf", "eps", "svg", "png"};
    PerObjectRenderer per_object(setup);
    BatchRenderer batched(setup, 2);
    // The type is the outer loop, so the shell has to change format again and again. svg and png
    // come twice and overwrite their first files: 6 types by 4 icons are 24 exports, but 16 files
    // remain in the folder.
    for (const QString &type : types)
        for (const QString &id : icons) {
            const QString name = QLatin1Char('/') + id + QLatin1Char('.') + type;
            per_object.render(type, id, single + name);
            batched.render(type, id, batch + name);
        }
    // One shell did it all: no file was made again on its own.
    EXPECT_EQ(batched.shells_started(), 1);
    EXPECT_FALSE(log_text().contains(QStringLiteral("made on its own"))) << log_text().toStdString();

    for (const QString &id : icons) {
        SCOPED_TRACE(id.toStdString());
        const QString a = single + QLatin1Char('/') + id;
        const QString b = batch + QLatin1Char('/') + id;
        const QByteArray png = filechecks::read_file(b + ".png");
        // Checked before the comparison, since two empty results would be equal.
        EXPECT_FALSE(png.isEmpty());
        EXPECT_EQ(png, filechecks::read_file(a + ".png"));
        // PDF and EPS files can carry their creation time, so they are compared by page count and
        // page size instead of byte by byte.
        EXPECT_EQ(filechecks::pdf_pages(b + ".pdf"), 1);
        EXPECT_FALSE(pdf_page_size(b + ".pdf").isEmpty());
        EXPECT_EQ(pdf_page_size(b + ".pdf"), pdf_page_size(a + ".pdf"));
        EXPECT_FALSE(eps_bounding_box(b + ".eps").isEmpty());
        EXPECT_EQ(eps_bounding_box(b + ".eps"), eps_bounding_box(a + ".eps"));
        EXPECT_EQ(icons_in(b + ".svg"), QStringList{id});
        EXPECT_FALSE(filechecks::read_file(b + ".svg").contains("inkscape:"));
    }
    // No staged file is left over.
    EXPECT_EQ(QDir(batch).entryList(QDir::Files | QDir::Hidden).size(), 4 * icons.size());
}

TEST_F(BatchRendererTest, ExactPixelSizesComeFromTheShellAndLeaveTheResolutionToTheNextFile)
{
    const QString single = folder(QStringLiteral("single"));
    const QString batch = folder(QStringLiteral("batch"));
    PerObjectRenderer per_object(setup);
    BatchRenderer batched(setup, 1);
    // A size, then the resolution again, then a size that is not the object's proportions.
    const QSize sizes[] = {{16, 16}, {}, {100, 40}};
    for (const QString &id : icons)
        for (const QSize &size : sizes) {
            const QString name = QStringLiteral("/%1-%2x%3.png").arg(id).arg(size.width()).arg(size.height());
            // A default QSize is -1 x -1 and not valid; it stands for an export at the plain
            // resolution. Its file is named like icon1--1x-1.png, beside icon1-16x16.png.
            if (size.isValid()) {
                per_object.render_pixels(id, single + name, size.width(), size.height());
                batched.render_pixels(id, batch + name, size.width(), size.height());
            } else {
                batched.render(QStringLiteral("png"), id, batch + name);
                EXPECT_EQ(filechecks::read_file(batch + name), filechecks::read_file(reference_png(id)))
                    << id.toStdString() << ": the size outlived its file";
            }
        }
    EXPECT_EQ(batched.shells_started(), 1);
    EXPECT_FALSE(log_text().contains(QStringLiteral("made on its own"))) << log_text().toStdString();
    for (const QString &id : icons)
        for (const QSize &size : {sizes[0], sizes[2]}) {
            const QString name = QStringLiteral("/%1-%2x%3.png").arg(id).arg(size.width()).arg(size.height());
            // Checked apart from the bytes: two renderers that shared a wrong size would still
            // make equal files.
            EXPECT_EQ(QImage(batch + name).size(), size) << name.toStdString();
            EXPECT_EQ(filechecks::read_file(batch + name), filechecks::read_file(single + name)) << name.toStdString();
        }
}

TEST_F(BatchRendererTest, ObjectsWithDocumentsAndWithoutEachKeepTheirShell)
{
    // A selected clone fails as a vector file from the whole drawing; from its own document it is
    // the group it shows. "original" has no document here and comes from the whole drawing.
    const QString clones = QStringLiteral(TESVIRA_FIXTURES_DIR "/documents/clones.svg");
    const SVGParser parser(clones);
    const ObjectDocuments::Written written =
        ObjectDocuments(parser.drawing(), clones).write_all({"clone", "star-clone"}, folder(QStringLiteral("docs")));
    // With a document missing, its object would come from the whole drawing and the shell count
    // below would prove nothing.
    ASSERT_EQ(written.documents.size(), 2);
    setup.inputfile = clones;
    setup.documents = written.documents;
    // The ID without a document stands between the two that have one. The kind changes twice in
    // each of the 5 passes, so a renderer that started a shell at every change would need 1 + 5 *
    // 2 = 11 of them, not 2.
    const QStringList ids{"clone", "original", "star-clone"};
    const QStringList types{"png", "pdf", "svg", "eps", "png"};
    PerObjectRenderer per_object(setup);
    BatchRenderer batched(setup, 1);
    // The casts give both pairs the same type, which the braced list needs.
    for (const auto &[renderer, out] : {qMakePair(static_cast<Renderer *>(&per_object), folder("single")),
                                        qMakePair(static_cast<Renderer *>(&batched), folder("batch"))}) {
        for (const QString &type : types)
            for (const QString &id : ids)
                renderer->render(type, id, out + QLatin1Char('/') + id + QLatin1Char('.') + type);
    }
    // One shell for the documents, one that keeps the drawing open for "original", each started
    // once although the two kinds of object alternate.
    EXPECT_EQ(batched.shells_started(), 2);
    EXPECT_FALSE(log_text().contains(QStringLiteral("made on its own"))) << log_text().toStdString();
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString a = root.filePath(QStringLiteral("single/") + id);
        const QString b = root.filePath(QStringLiteral("batch/") + id);
        const QImage png(b + ".png");
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(filechecks::read_file(b + ".png"), filechecks::read_file(a + ".png"));
        EXPECT_EQ(filechecks::pdf_pages(b + ".pdf"), 1);
        // The page at 96 px per inch has the PNG's size.
        const filechecks::PageGeometry page = filechecks::pdf_page_geometry(b + ".pdf", 1);
        // PDF sizes are in points, 72 to the inch: 72 points make 96 pixels. The PNG has whole
        // pixels, hence the tolerance of 1.
        EXPECT_NEAR(page.width * 96 / 72, png.width(), 1);
        EXPECT_NEAR(page.height * 96 / 72, png.height(), 1);
        EXPECT_EQ(pdf_page_size(b + ".pdf"), pdf_page_size(a + ".pdf"));
        EXPECT_EQ(eps_bounding_box(b + ".eps"), eps_bounding_box(a + ".eps"));
        EXPECT_FALSE(eps_bounding_box(b + ".eps").isEmpty());
        // The plain SVG holds the object and not the others.
        const QString svg = QString::fromUtf8(filechecks::read_file(b + ".svg"));
        EXPECT_TRUE(svg.contains(QStringLiteral("id=\"%1\"").arg(id))) << svg.toStdString();
        for (const QString &other : ids) {
            // The clone's group holds a copy of its original, under the original's id.
            if (other != id && !(id == "clone" && other == "original")) {
                EXPECT_FALSE(svg.contains(QStringLiteral("id=\"%1\"").arg(other))) << other.toStdString();
            }
        }
    }
}

TEST_F(BatchRendererTest, AShellThatGrewPastTheMemoryLimitIsStartedAfresh)
{
    // A limit every shell is over: each file ends its shell, and the next starts a new one.
    setup.memory_limit_bytes = 1;
    BatchRenderer batched(setup, 1);
    const QString batch = folder(QStringLiteral("batch"));
    for (const QString &id : icons)
        batched.render(QStringLiteral("png"), id, batch + QLatin1Char('/') + id + QStringLiteral(".png"));
    // Four icons, four shells: the limit ends a shell after its file is made, so even a shell that
    // is over it from the start delivers one.
    EXPECT_EQ(batched.shells_started(), icons.size());
    EXPECT_EQ(log_text().count(QStringLiteral("Inkscape shell: ended at ")), icons.size()) << log_text().toStdString();
    for (const QString &id : icons) {
        const QByteArray png = filechecks::read_file(batch + QLatin1Char('/') + id + QStringLiteral(".png"));
        EXPECT_FALSE(png.isEmpty());
        EXPECT_EQ(png, filechecks::read_file(reference_png(id))) << id.toStdString();
    }
}

TEST_F(BatchRendererTest, AShellThatFailsOnOneObjectCostsOnlyThatObject)
{
    // The stand-in passes the shell's lines to the real Inkscape and does "fault" on the line for
    // icon2; run on its own for icon2 it does "single" first.
    struct Case {
        const char *name;
        QString fault;
        QString single;
        bool icon2_made;
        QString error;  // part of icon2's error when not made
    };
    // Signal target 0 is the sender's whole process group, so the loop, the script and Inkscape
    // die together. The sleep outlasts the command limit set below. The last fault renames the ID
    // on its way, so the shell stays alive and reads on but makes no file for icon2. In the second
    // case the run on its own fails as well, and that error has to reach the caller.
    const Case cases[] = {
        {"dies once", "kill -KILL 0", "", true, ""},
        {"dies, and fails alone too", "kill -KILL 0", "exit 3", false, "exit status 3"},
        {"hangs", "sleep 600", "", true, ""},
        {"writes nothing", "line=$(printf '%s' \"$line\" | sed 's/export-id:icon2;/export-id:nosuch;/')", "", true, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString marks = folder(QStringLiteral("marks-%1").arg(++n));
        // With --shell the script notes its start and feeds Inkscape line by line through a pipe,
        // running the fault before icon2's line is passed on. Without --shell it is the run for a
        // single object, which ends in exec so that Inkscape's own status is returned. The
        // semicolon and the space after icon2 keep longer IDs from matching; the backslashes make
        // them plain characters of the shell's pattern.
        setup.inkscape = script(QStringLiteral("inkscape-%1").arg(n),
                                "if [ \"$1\" = --shell ]; then\n"
                                "  echo started >> " + marks + "/starts\n"
                                "  while IFS= read -r line; do\n"
                                "    case \"$line\" in *export-id:icon2\\;*) " + c.fault + ";; esac\n"
                                "    printf '%s\\n' \"$line\"\n"
                                "  done | " + inkscape + " \"$@\"\n"
                                "  exit\n"
                                "fi\n"
                                "case \"$*\" in *--export-id=icon2\\ *) " + (c.single.isEmpty() ? QStringLiteral(":") : c.single) + ";; esac\n"
                                "exec " + inkscape + " \"$@\"\n");
        setup.command_limit_ms = 5000;
        const QString out = folder(QStringLiteral("out-%1").arg(n));
        {
            // Lives in its own block, so that the renderer is gone before the marks and the output
            // folder are read.
            BatchRenderer batched(setup, 1);
            for (const QString &id : QStringList{"icon1", "icon2", "icon3"}) {
                const QString target = out + QLatin1Char('/') + id + QStringLiteral(".png");
                if (id == "icon2" && !c.icon2_made) {
                    try {
                        batched.render(QStringLiteral("png"), id, target);
                        ADD_FAILURE() << "icon2 should have failed";
                    } catch (const TesviraToolExitError &error) {
                        EXPECT_TRUE(error.text().contains(c.error)) << error.what();
                    }
                    continue;
                }
                batched.render(QStringLiteral("png"), id, target);
            }
            // Ended on icon2 and started again for icon3.
            EXPECT_EQ(batched.shells_started(), 2);
        }
        // The script's own count confirms the renderer's: the first shell served icon1 and met
        // icon2, the second served icon3.
        EXPECT_EQ(filechecks::read_file(marks + "/starts"), QByteArray("started\nstarted\n"));
        for (const QString &id : QStringList{"icon1", "icon2", "icon3"}) {
            const QString target = out + QLatin1Char('/') + id + QStringLiteral(".png");
            if (id == "icon2" && !c.icon2_made)
                EXPECT_FALSE(QFileInfo::exists(target));
            else
                EXPECT_EQ(filechecks::read_file(target), filechecks::read_file(reference_png(id))) << id.toStdString();
        }
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), c.icon2_made ? 3 : 2);
        // The log is shared by the cases and each adds one such line, also the one whose run on
        // its own fails; after the third case there are 3.
        EXPECT_EQ(log_text().count(QStringLiteral("Inkscape shell: 'icon2' as png made on its own: ")), n);
    }
}

TEST_F(BatchRendererTest, MissingObjectFailsWithThePerObjectError)
{
    BatchRenderer batched(setup, 1);
    const QString target = folder(QStringLiteral("out")) + QStringLiteral("/nosuch.svg");
    try {
        batched.render(QStringLiteral("svg"), QStringLiteral("nosuch"), target);
        ADD_FAILURE() << "a missing object cannot be exported";
    } catch (const TesviraOutputError &error) {
        EXPECT_TRUE(error.text().endsWith(QStringLiteral(" is empty"))) << error.what();
    }
    // A failed export must not leave an empty or partial file under the target's name.
    EXPECT_FALSE(QFileInfo::exists(target));
    // The next object still goes through a shell.
    batched.render(QStringLiteral("png"), QStringLiteral("icon1"), folder(QStringLiteral("out")) + "/icon1.png");
    EXPECT_EQ(filechecks::read_file(folder(QStringLiteral("out")) + "/icon1.png"),
              filechecks::read_file(reference_png("icon1")));
    // One shell was spent on the missing object and a new one made icon1.
    EXPECT_EQ(batched.shells_started(), 2);
}

TEST_F(BatchRendererTest, CancelEndsAShellThatIgnoresTerm)
{
    // The stand-in hangs on icon2 and ignores SIGTERM, as does the real Inkscape it feeds.
    const QString marks = folder(QStringLiteral("marks"));
    // An ignored signal stays ignored in the programs a shell starts, so sleep and Inkscape do not
    // react to SIGTERM either and it takes SIGKILL to end them. The script writes its process ID
    // for the check at the end, and the file "stuck" tells the test that the hang has begun.
    setup.inkscape = script(QStringLiteral("inkscape-stuck"),
                            "trap '' TERM\n"
                            "echo $$ > " + marks + "/pid\n"
                            "while IFS= read -r line; do\n"
                            "  case \"$line\" in *export-id:icon2\\;*) touch " + marks + "/stuck; sleep 600;; esac\n"
                            "  printf '%s\\n' \"$line\"\n"
                            "done | " + inkscape + " \"$@\"\n");
    // Ten minutes, so that the cancel ends the hang and not the time limit.
    setup.command_limit_ms = 600000;
    BatchRenderer batched(setup, 1);
    const QString out = folder(QStringLiteral("out"));
    batched.render(QStringLiteral("png"), QStringLiteral("icon1"), out + "/icon1.png");

    // On a thread of its own, because render() blocks this one until the shell ends.
    std::thread canceller([&] {
        if (ModalAnswerer::wait_until([&] { return QFileInfo::exists(marks + "/stuck"); }, 60000))
            children.terminate_all();
    });
    EXPECT_THROW(batched.render(QStringLiteral("png"), QStringLiteral("icon2"), out + "/icon2.png"),
                 BaseTesviraException);
    // The checks before this are EXPECT and not ASSERT, so the join is reached: destroying a
    // thread that was not joined would end the whole program.
    canceller.join();
    EXPECT_TRUE(children.terminating());
    // After a cancel nothing starts again.
    EXPECT_THROW(batched.render(QStringLiteral("png"), QStringLiteral("icon3"), out + "/icon3.png"),
                 TesviraLaunchError);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"icon1.png"});
    const QByteArray pid = filechecks::read_file(marks + "/pid").trimmed();
    // Empty text would become 0, and kill(0, 0) asks about the test's own process group, which is
    // there as long as the test runs.
    ASSERT_FALSE(pid.isEmpty());
    // Signal 0 sends nothing and just asks whether the target exists; the negative number names
    // the whole process group. The call fails once no member is left, so this also covers sleep
    // and Inkscape.
    EXPECT_TRUE(ModalAnswerer::wait_until([&pid] { return ::kill(-pid.toInt(), 0) != 0; }, 10000));
}

}  // namespace
