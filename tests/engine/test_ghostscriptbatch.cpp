// CMYK conversions of many PDFs in one Ghostscript run: real Ghostscript on PDFs Inkscape made of the
// example's icons, and stand-ins wrapped around it where a batch must go wrong.
#include "engine/childprocesses.h"
#include "engine/exportlog.h"
#include "engine/ghostscriptbatch.h"
#include "engine/toolcommands.h"

#include "support/filechecks.h"
#include "support/standin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString ghostscript = QStringLiteral("/usr/bin/gs");

struct Fill {
    const char *id;
    int r, g, b;
};
// The order counts: conversions() lists its files in this order, and the colour checks pair the
// target at index i with fills[i].
const Fill fills[] = {{"icon1", 0xb4, 0x2b, 0x6f}, {"icon2", 0x2b, 0x6f, 0xb4}, {"icon10", 0x39, 0x49, 0xab}};

// Inside each icon's fill, away from its white dot.
QColor eps_colour(const QString &eps, const QString &scratch_png)
{
    // The .0 keeps this from being an integer division: 14 / 64.0 is 0.21875, while 14 / 64 would
    // be 0, the very edge.
    return filechecks::eps_colour_at(eps, scratch_png, 0.5, 14 / 64.0);
}

// The pointer must hold an exception, since rethrowing a null one is undefined. The callers keep
// to this: a streamed failure message is only built once its EXPECT_FALSE has found an error, and
// the missing-source case asserts the error first.
QString error_text(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

class GhostscriptBatchTest : public ::testing::Test
{
protected:
    // Inkscape's PDF of each icon, made once for every case.
    static void SetUpTestSuite()
    {
        // Shared by the cases as read-only input. A case that needs a missing source changes the
        // path in its own list and leaves these files in place.
        sources = new QTemporaryDir;
        for (const Fill &fill : fills) {
            const QString pdf = sources->filePath(QLatin1String(fill.id) + ".pdf");
            const QStringList args = toolcommands::inkscape_render(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("pdf"),
                                                                   QLatin1String(fill.id), 96, pdf, drawing);
            ASSERT_EQ(filechecks::run(args.first(), args.mid(1)).exit_code, 0);
            ASSERT_EQ(filechecks::pdf_pages(pdf), 1);
        }
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }

    // Ghostscript wrapped: every run is counted, then body runs (with "$@" the arguments); "$gs"
    // is the real program.
    QString wrapper(const QString &name, const QString &body) const
    {
        // The three values go in through one arg call, so a "%" with a digit inside one of them is
        // not taken for another placeholder. Each start of the script adds one line to the runs
        // file, which is what runs() counts.
        return write_standin(root.filePath(name), QStringLiteral("#!/bin/sh\necho run >> '%1'\ngs=%2\n%3\n")
                                                      .arg(runs_file(), ghostscript, body)
                                                      .toUtf8());
    }
    QString runs_file() const { return root.filePath(QStringLiteral("runs")); }
    int runs() const { return filechecks::read_file(runs_file()).count('\n'); }

    QList<GhostscriptBatch::Conversion> conversions(GhostscriptBatch::Kind kind, const QString &folder) const
    {
        // The target folder has to exist before a conversion, and before a test puts an earlier
        // export there.
        QDir().mkpath(folder);
        QList<GhostscriptBatch::Conversion> list;
        for (const Fill &fill : fills)
            list.append({sources->filePath(QLatin1String(fill.id) + ".pdf"),
                         folder + "/" + fill.id + (kind == GhostscriptBatch::Kind::Pdf ? "-CMYK.pdf" : "-CMYK.eps")});
        return list;
    }

    // Each target shows its own icon's colour.
    void expect_own_colours(GhostscriptBatch::Kind kind, const QList<GhostscriptBatch::Conversion> &list) const
    {
        for (int i = 0; i < list.size(); ++i) {
            const Fill &fill = fills[i];
            const QString scratch = root.filePath(QStringLiteral("scratch"));
            const QColor colour = kind == GhostscriptBatch::Kind::Pdf ? filechecks::pdf_page_colour(list[i].target, 1, scratch)
                                                                       : eps_colour(list[i].target, scratch + ".png");
            EXPECT_TRUE(filechecks::close_to(colour, fill.r, fill.g, fill.b, 40)) << list[i].target.toStdString();
        }
    }

    static QTemporaryDir *sources;
    QTemporaryDir root;
};

QTemporaryDir *GhostscriptBatchTest::sources = nullptr;

TEST_F(GhostscriptBatchTest, OneRunConvertsEveryFileIntoItsOwnTarget)
{
    // Parentheses, "%" and a backslash in the folders: they reach PostScript as the names of files.
    const QString odd = root.filePath(QString::fromUtf8("odd (name) %d \\ é"));
    for (const GhostscriptBatch::Kind kind : {GhostscriptBatch::Kind::Pdf, GhostscriptBatch::Kind::Eps}) {
        SCOPED_TRACE(kind == GhostscriptBatch::Kind::Pdf ? "pdf" : "eps");
        // The runs file is shared by all wrappers of a test, so the count has to start again for
        // each kind.
        QFile::remove(runs_file());
        const QString work = odd + (kind == GhostscriptBatch::Kind::Pdf ? "/work-pdf" : "/work-eps");
        QDir().mkpath(work);
        const ExportLog log(root.filePath(QStringLiteral("log")));
        ChildProcesses children;
        // With exec the shell becomes Ghostscript, so the batch sees the real exit status. The
        // quoted "$@" hands on each argument whole, including those with blanks and parentheses
        // from the odd folder name.
        GhostscriptBatch batch(wrapper(QStringLiteral("gs-counted"), QStringLiteral("exec \"$gs\" \"$@\"")), work, log,
                               &children);
        const auto list = conversions(kind, odd + "/out");
        const QList<std::exception_ptr> errors = batch.convert(kind, list, true);
        // The errors stand in the order of the conversions, and a null entry means that conversion
        // succeeded.
        ASSERT_EQ(errors.size(), 3);
        for (const std::exception_ptr &error : errors)
            EXPECT_FALSE(error) << error_text(error).toStdString();
        // One run for three files shows that the batch itself made them; a conversion done again
        // on its own would add a run.
        EXPECT_EQ(runs(), 1);
        expect_own_colours(kind, list);
        // The batch's own folder is gone, and nothing but the targets is left beside them.
        EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        const QString ext = kind == GhostscriptBatch::Kind::Pdf ? "pdf" : "eps";
        EXPECT_EQ(QDir(odd + "/out").entryList({"*." + ext}, QDir::Files | QDir::Hidden).size(), 3);
    }
}

// The wrappers damage only the batch run and let the conversions made on their own pass. They tell
// them apart by a word in the arguments: "setpagedevice" marks a PDF batch and "LastPage" an EPS
// batch. If the batch command stops using these words, the wrappers no longer do any damage and
// the run counts below fail.
TEST_F(GhostscriptBatchTest, WhatABatchDidNotMakeUnmistakablyIsMadeOnItsOwn)
{
    using Kind = GhostscriptBatch::Kind;
    // The batch's folder, from its (first) output argument.
    const QString output_folder = QStringLiteral(
        "out=; for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
        "dir=$(dirname \"$out\")\n");
    struct Case {
        const char *name;
        Kind kind;
        QString body;  // runs after the real Ghostscript has run, whose status is $status
        // 1 + 3 is a batch whose results are all dropped; 1 + 1 is a batch of which one file is
        // made again.
        int runs;      // the batch plus the conversions made on their own
    };
    // A PDF batch writes a file of its own for each source, so a damaged 2.pdf costs one further
    // run. Numbered EPS files are matched to their sources by position alone: with two or four
    // files for three sources nobody can tell which belongs to which, so all three are made again.
    // The damaging bodies end with the real status, so the batch looks successful and only its
    // files give it away. The cut PDF goes through a second file because redirecting into 2.pdf
    // would empty it before head reads it.
    const Case cases[] = {
        {"a batch that fails is done over one by one", Kind::Pdf,
         QStringLiteral("case \"$*\" in *setpagedevice*) exit 1;; esac; exit $status"), 1 + 3},
        {"a PDF cut short is made again", Kind::Pdf,
         output_folder + QStringLiteral("case \"$*\" in *setpagedevice*) head -c 300 \"$dir/2.pdf\" > \"$dir/x\"; "
                                        "mv \"$dir/x\" \"$dir/2.pdf\";; esac; exit $status"),
         1 + 1},
        {"one numbered EPS missing: none can be trusted", Kind::Eps,
         output_folder + QStringLiteral("case \"$*\" in *LastPage*) rm -f \"$dir/000002.eps\";; esac; exit $status"), 1 + 3},
        {"one numbered EPS too many: none can be trusted", Kind::Eps,
         output_folder + QStringLiteral("case \"$*\" in *LastPage*) cp \"$dir/000001.eps\" \"$dir/000004.eps\";; esac; exit $status"),
         1 + 3},
        {"an EPS batch that fails is done over one by one", Kind::Eps,
         QStringLiteral("case \"$*\" in *LastPage*) exit 1;; esac; exit $status"), 1 + 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(runs_file());
        // Each case gets a folder of its own, named after it, so the log checked below holds the
        // messages of this case alone.
        const QString dir = root.filePath(QString::fromUtf8(c.name).replace(' ', '-').replace(':', '_'));
        QDir().mkpath(dir + "/work");
        const ExportLog log(dir + "/log");
        ChildProcesses children;
        // The status has to be saved straight after Ghostscript, since the next command in the
        // body replaces $?.
        GhostscriptBatch batch(wrapper(QStringLiteral("gs-wrapped"), "\"$gs\" \"$@\"\nstatus=$?\n" + c.body), dir + "/work",
                               log, &children);
        const auto list = conversions(c.kind, dir + "/out");
        const QList<std::exception_ptr> errors = batch.convert(c.kind, list, true);
        // A batch that went wrong is no error for the caller as long as the conversions made
        // afterwards succeed.
        for (const std::exception_ptr &error : errors)
            EXPECT_FALSE(error) << error_text(error).toStdString();
        EXPECT_EQ(runs(), c.runs);
        expect_own_colours(c.kind, list);
        // The failed batch still leaves a trace in the log, although the export as a whole
        // succeeded.
        EXPECT_TRUE(filechecks::read_file(dir + "/log").contains("Ghostscript batch"));
    }
}

TEST_F(GhostscriptBatchTest, AMissingSourceFailsAloneAndLeavesItsTargetAsItWas)
{
    for (const GhostscriptBatch::Kind kind : {GhostscriptBatch::Kind::Pdf, GhostscriptBatch::Kind::Eps}) {
        SCOPED_TRACE(kind == GhostscriptBatch::Kind::Pdf ? "pdf" : "eps");
        const QString dir = root.filePath(kind == GhostscriptBatch::Kind::Pdf ? "pdf" : "eps");
        QDir().mkpath(dir + "/work");
        auto list = conversions(kind, dir + "/out");
        // The second source is gone; its target holds an earlier export.
        list[1].source = dir + "/gone.pdf";
        // The folder is there already, because conversions() has made it.
        QFile earlier(list[1].target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();

        const ExportLog log(dir + "/log");
        ChildProcesses children;
        GhostscriptBatch batch(ghostscript, dir + "/work", log, &children);
        const QList<std::exception_ptr> errors = batch.convert(kind, list, true);
        ASSERT_EQ(errors.size(), 3);
        EXPECT_FALSE(errors[0]);
        EXPECT_FALSE(errors[2]);
        // This has to be an assertion: error_text() below must not be given a null pointer.
        ASSERT_TRUE(errors[1]);
        EXPECT_TRUE(error_text(errors[1]).contains(list[1].target)) << error_text(errors[1]).toStdString();
        // The failed conversion may neither remove the earlier export nor empty it.
        EXPECT_EQ(filechecks::read_file(list[1].target), QByteArray("earlier"));
        // expect_own_colours() cannot be used here, as it checks the whole list and the second
        // target holds only the word "earlier".
        for (int i : {0, 2}) {
            const QColor colour = kind == GhostscriptBatch::Kind::Pdf
                                      ? filechecks::pdf_page_colour(list[i].target, 1, dir + "/scratch")
                                      : eps_colour(list[i].target, dir + "/scratch.png");
            EXPECT_TRUE(filechecks::close_to(colour, fills[i].r, fills[i].g, fills[i].b, 40)) << i;
        }
    }
}

TEST(GhostscriptCommands, FileNamesNeverLeaveTheirPostScriptString)
{
    struct Case {
        QString name;
        QString string;
    };
    // Letters, digits and the characters / . - _ stay as they are; the other bytes here become a
    // backslash and three octal digits. A ")" is byte 0x29, so \051, and can no longer close the
    // string, while "é" is escaped as its two UTF-8 bytes, \303\251. The backslashes are doubled
    // for C++ only.
    const Case cases[] = {
        {"/tmp/a-b_c.pdf", "(/tmp/a-b_c.pdf)"},
        {"/tmp/x) >> setpagedevice (y", "(/tmp/x\\051\\040\\076\\076\\040setpagedevice\\040\\050y)"},
        {"/tmp/back\\slash%%d", "(/tmp/back\\134slash\\045\\045d)"},
        {QString::fromUtf8("/tmp/é"), "(/tmp/\\303\\251)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toolcommands::postscript_string(c.name), c.string);
}

}  // namespace
