// CMYK conversions of many PDFs in one Ghostscript run: real Ghostscript on PDFs Inkscape made of the
// example's icons, and stand-ins wrapped around it where a batch must go wrong.
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/toolcommands.h"

#include "support/filechecks.h"
#include "support/standin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Converts PDF and EPS files made by the real Inkscape to CMYK through GhostscriptBatch, then
// reads the results back by colour, page geometry and content. Two fixtures make their source
// files once for all their tests and give each test a folder of its own for targets. convert()
// answers with a list of exception pointers in the order of the conversions, where null means
// success. Scripts wrapped around Ghostscript count its runs and damage a batch's output, so a
// test can tell batched work from files made one by one. The last test checks text alone.
const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString ghostscript = QStringLiteral("/usr/bin/gs");

struct Fill {
    const char *id;
    int r, g, b;
};
// The order matters: conversions() lists the files in it and expect_own_colours() pairs them up
// again by index.
const Fill fills[] = {{"icon1", 0xb4, 0x2b, 0x6f}, {"icon2", 0x2b, 0x6f, 0xb4}, {"icon10", 0x39, 0x49, 0xab}};

// Inside each icon's fill, away from its white dot.
QColor eps_colour(const QString &eps, const QString &scratch_png)
{
    // The point is given as fractions of the box; 14 / 64.0 is 0.21875, whereas 14 / 64 in whole
    // numbers would be 0.
    return filechecks::eps_colour_at(eps, scratch_png, 0.5, 14 / 64.0);
}

// Needs an exception that is there, since rethrowing a null pointer is undefined. In the checks
// below the text after << is evaluated only when EXPECT_FALSE has failed, so the pointer is not
// null then.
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
    // Inkscape's PDF and EPS of each icon, made once for every case.
    static void SetUpTestSuite()
    {
        // Static members outlive the single tests, so the folder is made here and deleted by hand
        // in TearDownTestSuite, which also removes the files.
        sources = new QTemporaryDir;
        for (const Fill &fill : fills) {
            for (const char *type : {"pdf", "eps"}) {
                const QString file = sources->filePath(QLatin1String(fill.id) + "." + type);
                const QStringList args = toolcommands::inkscape_render(QStringLiteral("/usr/bin/inkscape"),
                                                                       QLatin1String(type), QLatin1String(fill.id), 96,
                                                                       file, drawing);
                // The command is one list: its first entry is the program, the rest are the
                // arguments.
                ASSERT_EQ(filechecks::run(args.first(), args.mid(1)).exit_code, 0);
            }
            // The colour checks read page 1, so the source must consist of that page.
            ASSERT_EQ(filechecks::pdf_pages(sources->filePath(QLatin1String(fill.id) + ".pdf")), 1);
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
        // The three values are filled in by one call of arg(), so a percent sign and digit inside
        // one of them is not taken for a placeholder. The run is noted before the body starts, so
        // a run that fails counts as well.
        return write_standin(
            root.filePath(name),
            QStringLiteral("#!/bin/sh\necho run >> '%1'\ngs=%2\n%3\n").arg(runs_file(), ghostscript, body).toUtf8());
    }
    QString runs_file() const { return root.filePath(QStringLiteral("runs")); }
    // Each run appends one line, so the line ends are the number of runs.
    int runs() const { return filechecks::read_file(runs_file()).count('\n'); }

    // Makes the folder but no targets. For icon10 as PDF the pair is icon10.pdf and
    // icon10-CMYK.pdf.
    QList<GhostscriptBatch::Conversion> conversions(GhostscriptBatch::Kind kind, const QString &folder) const
    {
        QDir().mkpath(folder);
        QList<GhostscriptBatch::Conversion> list;
        const bool pdf = kind == GhostscriptBatch::Kind::Pdf;
        for (const Fill &fill : fills)
            list.append({sources->filePath(QLatin1String(fill.id) + (pdf ? ".pdf" : ".eps")),
                         folder + "/" + fill.id + (pdf ? "-CMYK.pdf" : "-CMYK.eps")});
        return list;
    }

    // Each target shows its own icon's colour.
    void expect_own_colours(GhostscriptBatch::Kind kind, const QList<GhostscriptBatch::Conversion> &list) const
    {
        // Pairs list[i] with fills[i], so the list must keep the order conversions() gave it.
        for (int i = 0; i < list.size(); ++i) {
            const Fill &fill = fills[i];
            const QString scratch = root.filePath(QStringLiteral("scratch"));
            const QColor colour = kind == GhostscriptBatch::Kind::Pdf
                                      ? filechecks::pdf_page_colour(list[i].target, 1, scratch)
                                      : eps_colour(list[i].target, scratch + ".png");
            // Colours shift on the way to CMYK and back, hence the wide tolerance.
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
        // Starts the count afresh, as both kinds use the same file.
        QFile::remove(runs_file());
        const QString work = odd + (kind == GhostscriptBatch::Kind::Pdf ? "/work-pdf" : "/work-eps");
        QDir().mkpath(work);
        ExportLog log(root.filePath(QStringLiteral("log")));
        ChildProcesses children;
        // exec puts Ghostscript in the script's place, so its exit status is what the batch sees.
        GhostscriptBatch batch(wrapper(QStringLiteral("gs-counted"), QStringLiteral("exec \"$gs\" \"$@\"")), work, log,
                               &children);
        const auto list = conversions(kind, odd + "/out");
        const QList<std::exception_ptr> errors = batch.convert(kind, list, true);
        // One entry for each conversion, successful or not; the loop below would pass on an empty
        // list.
        ASSERT_EQ(errors.size(), 3);
        for (const std::exception_ptr &error : errors)
            EXPECT_FALSE(error) << error_text(error).toStdString();
        // The colours would also be right if each file had been made on its own; a single run for
        // three files shows that the batch did it.
        EXPECT_EQ(runs(), 1);
        expect_own_colours(kind, list);
        // The batch's own folder is gone, and nothing but the targets is left beside them.
        EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        const QString ext = kind == GhostscriptBatch::Kind::Pdf ? "pdf" : "eps";
        EXPECT_EQ(QDir(odd + "/out").entryList({"*." + ext}, QDir::Files | QDir::Hidden).size(), 3);
    }
}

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
        // The sum is written out: 1 + 3 is the batch and all three files again, 1 + 1 the batch
        // and one file.
        int runs;      // the batch plus the conversions made on their own
    };
    // The words setpagedevice and LastPage in the arguments pick out the batch run, so the runs
    // for single files go through unharmed. Where $status is passed on, Ghostscript has reported
    // success and the files alone give the damage away. Cutting 2.pdf to 300 bytes takes its end
    // off, and as the PDFs are told apart by name, one is made again. The EPS files are matched by
    // number: with 2 or 4 files for 3 sources no number surely belongs to its source, so all three
    // are made again.
    const Case cases[] = {
        {"a batch that fails is done over one by one", Kind::Pdf,
         QStringLiteral("case \"$*\" in *setpagedevice*) exit 1;; esac; exit $status"), 1 + 3},
        {"a PDF cut short is made again", Kind::Pdf,
         output_folder
             + QStringLiteral("case \"$*\" in *setpagedevice*) head -c 300 \"$dir/2.pdf\" > \"$dir/x\"; "
                              "mv \"$dir/x\" \"$dir/2.pdf\";; esac; exit $status"),
         1 + 1},
        {"one numbered EPS missing: none can be trusted", Kind::Eps,
         output_folder + QStringLiteral("case \"$*\" in *LastPage*) rm -f \"$dir/000002.eps\";; esac; exit $status"),
         1 + 3},
        {"one numbered EPS too many: none can be trusted", Kind::Eps,
         output_folder
             + QStringLiteral(
                 "case \"$*\" in *LastPage*) cp \"$dir/000001.eps\" \"$dir/000004.eps\";; esac; exit $status"),
         1 + 3},
        {"an EPS batch that fails is done over one by one", Kind::Eps,
         QStringLiteral("case \"$*\" in *LastPage*) exit 1;; esac; exit $status"), 1 + 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(runs_file());
        // Each case gets its own folder, named after it: "one numbered EPS missing: none can be
        // trusted" becomes "one-numbered-EPS-missing_-none-can-be-trusted".
        const QString dir = root.filePath(QString::fromUtf8(c.name).replace(' ', '-').replace(':', '_'));
        QDir().mkpath(dir + "/work");
        ExportLog log(dir + "/log");
        ChildProcesses children;
        // No exec here, since the body has to run after Ghostscript. The status is stored at once
        // because the next command replaces $?.
        GhostscriptBatch batch(wrapper(QStringLiteral("gs-wrapped"), "\"$gs\" \"$@\"\nstatus=$?\n" + c.body),
                               dir + "/work", log, &children);
        const auto list = conversions(c.kind, dir + "/out");
        const QList<std::exception_ptr> errors = batch.convert(c.kind, list, true);
        // A batch that went wrong is no error of a conversion: the files made on their own count,
        // and the log alone tells of the batch.
        for (const std::exception_ptr &error : errors)
            EXPECT_FALSE(error) << error_text(error).toStdString();
        EXPECT_EQ(runs(), c.runs);
        expect_own_colours(c.kind, list);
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
        list[1].source = dir + "/gone" + (kind == GhostscriptBatch::Kind::Pdf ? ".pdf" : ".eps");
        QFile earlier(list[1].target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();

        ExportLog log(dir + "/log");
        ChildProcesses children;
        GhostscriptBatch batch(ghostscript, dir + "/work", log, &children);
        const QList<std::exception_ptr> errors = batch.convert(kind, list, true);
        ASSERT_EQ(errors.size(), 3);
        // The neighbours in the same batch succeed, so the missing file must not be put down to
        // them.
        EXPECT_FALSE(errors[0]);
        EXPECT_FALSE(errors[2]);
        ASSERT_TRUE(errors[1]);
        // The error names the target, which is the file the caller asked for.
        EXPECT_TRUE(error_text(errors[1]).contains(list[1].target)) << error_text(errors[1]).toStdString();
        // The bytes are the same as before, so a target must not be opened or emptied before its
        // conversion has succeeded.
        EXPECT_EQ(filechecks::read_file(list[1].target), QByteArray("earlier"));
        for (int i : {0, 2}) {
            const QColor colour = kind == GhostscriptBatch::Kind::Pdf
                                      ? filechecks::pdf_page_colour(list[i].target, 1, dir + "/scratch")
                                      : eps_colour(list[i].target, dir + "/scratch.png");
            EXPECT_TRUE(filechecks::close_to(colour, fills[i].r, fills[i].g, fills[i].b, 40)) << i;
        }
    }
}

// Objects whose CMYK files went wrong on real drawings, converted as the job converts them: in one
// batch and one run each.
class PrintObjects : public ::testing::Test
{
protected:
    // The flag is the expected result for blending groups in the PDF test; the point is where the
    // EPS test reads a colour.
    struct Object {
        const char *id;
        bool translucent;
        double x, y;  // a point of the object's own colour, as fractions of its box; x < 0: none
    };
    // convert() keeps this order, and the tests find the object of a conversion by its index.
    static constexpr Object objects[] = {
        {"spine", false, 0.5, 0.03}, {"wordmark", false, -1, 0}, {"glass", true, 0.1, 0.1},
        {"veil", true, 0.05, 0.5},   {"fade", true, 0.05, 0.5},  {"plain", false, 0.5, 0.5},
    };

    static void SetUpTestSuite()
    {
        // Six objects in two formats take twelve Inkscape runs, so they are made once and only
        // read by the tests.
        sources = new QTemporaryDir;
        for (const Object &object : objects)
            for (const char *type : {"pdf", "eps"}) {
                const QStringList args = toolcommands::inkscape_render(
                    QStringLiteral("/usr/bin/inkscape"), QLatin1String(type), QLatin1String(object.id), 96,
                    source(object, type),
                    QStringLiteral(TESVIRA_SOURCE_DIR "/tests/fixtures/export/print-objects.svg"));
                ASSERT_EQ(filechecks::run(args.first(), args.mid(1)).exit_code, 0);
            }
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    static QString source(const Object &object, const char *type)
    {
        return sources->filePath(QLatin1String(object.id) + "." + type);
    }

    // Every object converted into folder, batched or not; the log must stay free of warnings.
    QList<GhostscriptBatch::Conversion> convert(GhostscriptBatch::Kind kind, bool batched, const QString &folder) const
    {
        const bool pdf = kind == GhostscriptBatch::Kind::Pdf;
        // Makes the target folder too, as the parent of "work".
        QDir().mkpath(folder + "/work");
        QList<GhostscriptBatch::Conversion> list;
        for (const Object &object : objects)
            list.append(
                {source(object, pdf ? "pdf" : "eps"), folder + "/" + object.id + (pdf ? "-CMYK.pdf" : "-CMYK.eps")});
        ExportLog log(folder + "/log");
        ChildProcesses children;
        GhostscriptBatch batch(ghostscript, folder + "/work", log, &children);
        for (const std::exception_ptr &error : batch.convert(kind, list, batched))
            EXPECT_FALSE(error) << error_text(error).toStdString();
        // Ghostscript can warn and still write a file, so an empty error list is not enough.
        EXPECT_FALSE(filechecks::read_file(folder + "/log").contains("Warning"))
            << filechecks::read_file(folder + "/log").toStdString();
        return list;
    }

    static QTemporaryDir *sources;
    QTemporaryDir root;
};

QTemporaryDir *PrintObjects::sources = nullptr;
// Before C++17 a static constexpr member needs this definition as soon as a reference is bound to
// it, as the loops over objects do.
constexpr PrintObjects::Object PrintObjects::objects[];

TEST_F(PrintObjects, CmykPdfKeepsThePageUprightAndBlendsInCmyk)
{
    // Both ways must give the same result, since a file a batch fails to make is converted in a
    // run of its own.
    for (const bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "one run each");
        const auto list = convert(GhostscriptBatch::Kind::Pdf, batched, root.filePath(batched ? "batched" : "single"));
        for (int i = 0; i < list.size(); ++i) {
            const Object &object = objects[i];
            SCOPED_TRACE(object.id);
            const filechecks::PageGeometry drawn = filechecks::pdf_page_geometry(list[i].source, 1);
            const filechecks::PageGeometry converted = filechecks::pdf_page_geometry(list[i].target, 1);
            // Ghostscript can turn a page to follow the direction of its text. Rotation and size
            // are both checked: a turned page shows in the first, or in width and height changing
            // places.
            EXPECT_EQ(converted.rotation, 0);
            EXPECT_NEAR(converted.width, drawn.width, 0.01);
            EXPECT_NEAR(converted.height, drawn.height, 0.01);

            // The names of the colour spaces are looked for in the file's text. The last check
            // works both ways: a translucent object must have a CMYK group and an opaque one must
            // have none.
            const QByteArray text = filechecks::pdf_text(list[i].target);
            EXPECT_FALSE(text.contains("/DeviceRGB"));
            EXPECT_FALSE(text.contains("/CalRGB"));
            // The translucent objects are the ones with groups to blend: the case is really there.
            EXPECT_EQ(text.contains("/CS/DeviceCMYK") || text.contains("/CS /DeviceCMYK"), object.translucent);
        }
    }
}

TEST_F(PrintObjects, CmykEpsKeepsTheBoxColoursAndResolutionOfInkscapesEps)
{
    for (const bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "one run each");
        const QString folder = root.filePath(batched ? "batched" : "single");
        const auto list = convert(GhostscriptBatch::Kind::Eps, batched, folder);
        for (int i = 0; i < list.size(); ++i) {
            const Object &object = objects[i];
            SCOPED_TRACE(object.id);
            const QByteArray rgb = filechecks::read_file(list[i].source);
            const QByteArray cmyk = filechecks::read_file(list[i].target);
            // Two files without a readable box would compare equal, so the source's box has to be
            // valid first.
            ASSERT_TRUE(filechecks::eps_box_size(rgb).isValid());
            // In points, and also the base of the limit on image samples: for a box of 72 x 72
            // that limit is 1.05 * 300 * 300 = 94500.
            const QSize box = filechecks::eps_box_size(rgb);
            EXPECT_EQ(filechecks::eps_box_size(cmyk), box)
                << filechecks::eps_box_size(cmyk).width() << " x " << filechecks::eps_box_size(cmyk).height()
                << " against " << box.width() << " x " << box.height();

            const QByteArray page = filechecks::eps_page(cmyk);
            ASSERT_FALSE(page.isEmpty());
            EXPECT_FALSE(page.contains("/DeviceRGB"));
            // The white space on both sides makes these whole operators, so longer words that
            // contain the letters do not match.
            EXPECT_FALSE(QRegularExpression(QStringLiteral("\\s(rg|RG|setrgbcolor)\\s"))
                             .match(QString::fromLatin1(page))
                             .hasMatch());
            // Images no finer than Inkscape's own flattening (300 dpi) over the object's box.
            EXPECT_LE(filechecks::eps_image_samples(cmyk),
                      1.05 * (300.0 / 72) * (300.0 / 72) * box.width() * box.height());

            // Skips the wordmark, whose x is -1 because it has no point to read.
            if (object.x >= 0) {
                const QColor drawn = filechecks::eps_colour_at(list[i].source, folder + "/rgb.png", object.x, object.y);
                const QColor converted = filechecks::eps_colour_at(list[i].target, folder + "/cmyk.png", object.x,
                                                                   object.y);
                // Measured against the colour in Inkscape's own EPS and not a fixed value, so the
                // drawing can change without this test.
                EXPECT_TRUE(filechecks::close_to(converted, drawn.red(), drawn.green(), drawn.blue(), 48))
                    << converted.name().toStdString() << " against " << drawn.name().toStdString();
            }
        }
    }
}

TEST_F(PrintObjects, BookletsKeepEveryPageUpright)
{
    // One conversion serves both cases: its sources are the RGB pages and its targets the CMYK
    // pages.
    const auto cmyk = convert(GhostscriptBatch::Kind::Pdf, true, root.filePath("pages"));
    struct Case {
        const char *name;
        bool cmyk;
    };
    for (const Case &c : {Case{"rgb", false}, Case{"cmyk", true}}) {
        SCOPED_TRACE(c.name);
        QStringList pages;
        for (int i = 0; i < cmyk.size(); ++i)
            pages << (c.cmyk ? cmyk[i].target : cmyk[i].source);
        const QString booklet = root.filePath(QLatin1String(c.name) + "-booklet.pdf");
        ExportLog log(root.filePath("booklet-log"));
        ChildProcesses children;
        // The function builds the command for whatever output path it is handed, so it must use
        // "out" and not the booklet's own path.
        PerObjectRenderer::make_with_program(
            "pdf", booklet,
            [&](const QString &out) { return toolcommands::ghostscript_booklet(ghostscript, out, pages); }, log,
            &children);
        // Must hold before the loop, which asks for each page by its number.
        ASSERT_EQ(filechecks::pdf_pages(booklet), pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(objects[i].id);
            const filechecks::PageGeometry drawn = filechecks::pdf_page_geometry(cmyk[i].source, 1);
            // Page numbers start at 1 and the list at 0, so the page of objects[0] is page 1.
            const filechecks::PageGeometry merged = filechecks::pdf_page_geometry(booklet, i + 1);
            EXPECT_EQ(merged.rotation, 0);
            EXPECT_NEAR(merged.width, drawn.width, 0.01);
            EXPECT_NEAR(merged.height, drawn.height, 0.01);
        }
        // The RGB booklet may hold /DeviceRGB, so this is asked of the CMYK one alone.
        if (c.cmyk) {
            EXPECT_FALSE(filechecks::pdf_text(booklet).contains("/DeviceRGB"));
        }
    }
}

TEST(GhostscriptCommands, FileNamesNeverLeaveTheirPostScriptString)
{
    struct Case {
        QString name;
        QString string;
    };
    // Letters, digits, slash, dot, hyphen and underscore stay; each other byte here becomes a
    // backslash and three octal digits. A closing parenthesis is 051, a space 040, a backslash 134
    // and a percent sign 045; é is two bytes in UTF-8 and gives 303 and 251. Left as it is, the
    // parenthesis in the second name would end the string and the rest would run as PostScript.
    // With all three digits written, a digit that follows in the name cannot be read as part of
    // the code.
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
