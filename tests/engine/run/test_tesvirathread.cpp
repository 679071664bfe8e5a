// The export job driven directly, with the real Inkscape and Ghostscript on a few objects of the
// example drawing, and small stand-in programs where a failure or a slow run must be provoked.
#include "engine/error.h"
#include "engine/process/exportlog.h"
#include "engine/request/exportplanner.h"
#include "engine/run/tesvirathread.h"

#include "support/filechecks.h"
#include "support/modalanswerer.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <csignal>

namespace {

const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const QString ghostscript = QStringLiteral("/usr/bin/gs");

// Fills of the example icons.
struct Fill {
    const char *id;
    int r, g, b;
};
const Fill fills[] = {{"icon1", 0xb4, 0x2b, 0x6f}, {"icon2", 0x2b, 0x6f, 0xb4}, {"icon10", 0x39, 0x49, 0xab}};
// A point inside each icon's fill (64 x 64 pixels at 96 DPI), away from its white dot.
const int sample_x = 32;
const int sample_y = 14;

// Failure records without their reasons, which the cases check apart.
using Failure = QPair<QString, QString>;
using Failures = QList<Failure>;

struct JobRun {
    QStringList progress;         // the outputs made or found up to date, as their events name them
    QStringList failed_progress;  // the events of outputs that failed
    Failures failures;
    QStringList reasons;
    double seconds = -1;
    QList<int> numbers;  // each progress event's done, in the order they arrived
    QList<int> totals;
    int finished_signals = 0;
    ExportResult result;
    QStringList log;  // the log file's lines
    QString tempdir;
};

class JobTest : public ::testing::Test
{
protected:
    QString out(const QString &name = QStringLiteral("out")) const { return root.filePath(name); }

    ExportRequest options(const QStringList &formats, const QString &colorspace = QStringLiteral("RGB"),
                          int threads = 2, const QString &outputdir = QString()) const
    {
        ExportRequest o;
        o.inputfile = drawing;
        o.inkscape_path = inkscape;
        o.ghostscript_path = ghostscript;
        o.outputdir = outputdir.isEmpty() ? out() : outputdir;
        o.pattern = QStringLiteral("icon");
        o.colourspace = colorspace.compare(QLatin1String("CMYK"), Qt::CaseInsensitive) == 0 ? ColourSpace::CMYK
                                                                                            : ColourSpace::RGB;
        o.threads = threads;
        o.dpi = 96;
        o.quality = 95;
        for (const Format format : formats::all())
            o.formats.set(format, formats.contains(QLatin1String(formats::row(format, o.colourspace).key)));
        return o;
    }

    // Plans as a run does (folders included), runs the job with its log in the temporary folder and waits
    // for its result. before_start and while_running may act on the job.
    JobRun run_job(const ExportRequest &o, const QStringList &ids,
                   const std::function<void(TesviraThread &)> &before_start = {},
                   const std::function<void(TesviraThread &)> &while_running = {})
    {
        const TesviraPlanTotals totals = exportplanner::plan_totals(o, ids.size());
        for (const QString &folder : totals.folders)
            QDir().mkpath(o.outputdir + QLatin1Char('/') + folder);
        expected_total = totals.process_to_finished;

        JobRun run;
        run.tempdir = root.filePath(QStringLiteral("temp-%1").arg(++runs));
        QDir().mkpath(run.tempdir);
        const auto outputs = std::make_shared<RunOutputs>(o, ids, QHash<QString, QString>(), run.tempdir);
        const QString log = run.tempdir + QStringLiteral("/tesvira.log");
        {
            ExportLog export_log(log);
            QObject receiver;
            TesviraThread job(outputs, export_log);
            EXPECT_EQ(job.total(), expected_total);
            QObject::connect(&job, &TesviraThread::export_format_complete, &receiver,
                             [&run](const ExportProgress &event) {
                                 (event.outcome == ExportProgress::Outcome::Failed ? run.failed_progress : run.progress)
                                     << event.file;
                                 run.numbers << event.done;
                                 run.totals << event.total;
                             });
            QObject::connect(&job, &TesviraThread::result_ready, &receiver, [&run](const ExportResult &result) {
                for (const ExportFailure &failure : result.failures) {
                    run.failures << Failure{failure.id, failure.format};
                    run.reasons << failure.reason;
                }
                run.seconds = result.seconds;
                run.result = result;
                ++run.finished_signals;
            });
            if (before_start)
                before_start(job);
            job.start();
            if (while_running)
                while_running(job);
            EXPECT_TRUE(ModalAnswerer::wait_until([&run] { return run.finished_signals > 0; }, 300000));
            job.wait();
            QCoreApplication::processEvents();
        }
        run.log = QString::fromUtf8(filechecks::read_file(log)).split(QLatin1Char('\n'));
        EXPECT_EQ(run.finished_signals, 1);
        // The job numbers its progress 1, 2, ... in the order the events arrive, against the total
        // the run plans with, and reports every output once, made, kept or failed: the count always
        // reaches the total.
        EXPECT_EQ(run.numbers.size(), expected_total);
        for (int i = 0; i < run.numbers.size(); ++i) {
            EXPECT_EQ(run.numbers[i], i + 1);
            EXPECT_EQ(run.totals[i], expected_total);
        }
        return run;
    }

    // A stand-in program written for this test.
    QString script(const QString &name, const QString &body) const
    {
        return write_standin(root.filePath(name), "#!/bin/sh\n" + body.toUtf8());
    }

    QTemporaryDir root;
    int runs = 0;
    int expected_total = 0;
};

QString scratch(const JobRun &run, const char *name) { return run.tempdir + QLatin1Char('/') + QLatin1String(name); }

// Lines of the job itself (child programs write into the same log).
QStringList job_lines(const JobRun &run, const QString &id)
{
    QStringList lines;
    for (const QString &line : run.log)
        if (line.startsWith(ExportLog::quoted(id) + QLatin1Char(' ')))
            lines << line;
    return lines;
}

// Whether the content streams paint with four-operand CMYK colours ("c m y k k") and never with RGB.
using filechecks::paints_in_cmyk_only;

// Inkscape gives elements without an id one of its own, the tag name and a counter that runs on over
// every drawing one process loads: a shell that opened the drawing before numbers them higher. The
// example's own ids are all "icon..." or hold a "-".
QByteArray made_up_ids_masked(const QByteArray &svg)
{
    return QString::fromUtf8(svg)
        .replace(QRegularExpression(QStringLiteral("id=\"(?!icon)[a-z]+\\d+\"")), QStringLiteral("id=\"made-up\""))
        .toUtf8();
}

QColor eps_colour(const QString &eps, const QString &scratch_png)
{
    return filechecks::eps_colour_at(eps, scratch_png, 0.5, sample_y / 64.0);
}

// What a PDF or EPS file shows, as raw pixels (no dates or names in them).
QByteArray rendered_pixels(const QString &file)
{
    const filechecks::ToolRun rendered = filechecks::run(
        ghostscript, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                      QStringLiteral("-dNOPAUSE"), QStringLiteral("-dEPSCrop"), QStringLiteral("-sDEVICE=ppmraw"),
                      QStringLiteral("-r72"), QStringLiteral("-sOutputFile=-"), file});
    return rendered.exit_code == 0 ? rendered.out : QByteArray();
}

QByteArray bounding_box(const QString &eps)
{
    const QByteArray text = filechecks::read_file(eps);
    const int at = text.indexOf("%%BoundingBox:");
    return at < 0 ? QByteArray() : text.mid(at, text.indexOf('\n', at) - at);
}

QStringList zip_names(const QString &archive)
{
    QStringList names;
    int error = 0;
    // Not ZIP_CHECKCONS: libzip counts a repeated member name as an inconsistency.
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return {QStringLiteral("<unreadable archive>")};
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names << QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    zip_discard(zip);
    names.sort();
    return names;
}

// ---- Log lines ----------------------------------------------------------------------------------

// ---- Whole runs with the real programs ------------------------------------------------------------

TEST_F(JobTest, RgbEveryFormatAndOneWorkerMakesTheSameFiles)
{
    // Not in natural order: the booklet must sort its pages itself.
    const QStringList ids{"icon10", "icon2", "icon1"};
    const QStringList formats{"png", "jpg", "webp", "pdf", "eps", "svg", "booklet", "zip"};
    // Batched here, one process per file in the one-worker run below: both must give the same files.
    ExportRequest batched = options(formats, QStringLiteral("rgb"), 3);
    batched.render_mode = RenderMode::Batch;
    const JobRun run = run_job(batched, ids);
    const QString o = out();

    EXPECT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();
    EXPECT_GT(run.seconds, 0.0);

    // Progress: the window's total, one text per output.
    EXPECT_EQ(run.progress.size(), expected_total);
    QStringList expected_texts{"icon-booklet.pdf", o + "/ZIP"};
    for (const QString &id : ids) {
        for (const char *suffix : {".jpg", ".webp", ".png", ".pdf", ".eps", ".svg"})
            expected_texts << id + QLatin1String(suffix);
        QStringList raster;
        for (const QString &text : run.progress)
            if (text == id + ".jpg" || text == id + ".webp" || text == id + ".png")
                raster << text;
        EXPECT_EQ(raster, (QStringList{id + ".jpg", id + ".webp", id + ".png"})) << "raster texts in task order";
    }
    QStringList got = run.progress;
    got.sort();
    expected_texts.sort();
    EXPECT_EQ(got, expected_texts);

    for (const Fill &fill : fills) {
        const QString id = QLatin1String(fill.id);
        SCOPED_TRACE(fill.id);
        // PNG: the rendering itself, keeping its time.
        const QString png = o + "/PNG/" + id + ".png";
        EXPECT_EQ(filechecks::identify(png, "%wx%h %[channels]"), "64x64 srgba");
        EXPECT_EQ(QFileInfo(png).lastModified(), QFileInfo(run.tempdir + "/" + id + ".png").lastModified());
        // JPG: RGB, on white.
        const auto jpeg = filechecks::djpeg(o + "/JPG/" + id + ".jpg");
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->width, 64);
        EXPECT_EQ(jpeg->channels, 3);
        EXPECT_NEAR(jpeg->at(sample_x, sample_y, 0), fill.r, 8);
        EXPECT_NEAR(jpeg->at(sample_x, sample_y, 1), fill.g, 8);
        EXPECT_NEAR(jpeg->at(sample_x, sample_y, 2), fill.b, 8);
        // WebP: RGBA; the circle icons leave their corners transparent.
        const auto webp = filechecks::dwebp(o + "/WEBP/" + id + ".webp");
        ASSERT_TRUE(webp);
        EXPECT_EQ(webp->channels, 4);
        EXPECT_NEAR(webp->at(sample_x, sample_y, 0), fill.r, 8);
        EXPECT_NEAR(webp->at(sample_x, sample_y, 2), fill.b, 8);
        EXPECT_EQ(webp->at(sample_x, sample_y, 3), 255);
        if (id != "icon1") {
            EXPECT_EQ(webp->at(0, 0, 3), 0);
        }
        // PDF: one page of the icon's colour, drawn in RGB.
        const QString pdf = o + "/PDF/" + id + ".pdf";
        EXPECT_EQ(filechecks::pdf_pages(pdf), 1);
        EXPECT_TRUE(filechecks::close_to(filechecks::pdf_page_colour(pdf, 1, scratch(run, "page")), fill.r, fill.g,
                                         fill.b, 16));
        EXPECT_FALSE(paints_in_cmyk_only(filechecks::pdf_text(pdf)));
        // EPS by Inkscape, rendered back by Ghostscript.
        const QString eps = o + "/EPS/" + id + ".eps";
        EXPECT_TRUE(filechecks::read_file(eps).startsWith("%!PS-Adobe"));
        EXPECT_TRUE(filechecks::close_to(eps_colour(eps, scratch(run, "eps.png")), fill.r, fill.g, fill.b, 16));
        // Plain SVG of this object alone.
        const QByteArray svg = filechecks::read_file(o + "/SVG/" + id + ".svg");
        EXPECT_TRUE(svg.contains(QStringLiteral("id=\"%1\"").arg(id).toUtf8()));
        EXPECT_TRUE(svg.contains(QColor(fill.r, fill.g, fill.b).name().toUtf8()));
        EXPECT_FALSE(svg.contains("inkscape:groupmode"));
        // Archive: every file named after the object, none of the others.
        EXPECT_EQ(zip_names(o + "/ZIP/" + id + ".zip"),
                  (QStringList{id + ".eps", id + ".jpg", id + ".pdf", id + ".png", id + ".svg", id + ".webp"}));
    }

    // Booklet: pages in natural order, whatever the ID order and the finishing order.
    const QString booklet = o + "/BOOKLET/icon-booklet.pdf";
    ASSERT_EQ(filechecks::pdf_pages(booklet), 3);
    for (int page = 1; page <= 3; ++page) {
        const Fill &fill = fills[page - 1];
        EXPECT_TRUE(filechecks::close_to(filechecks::pdf_page_colour(booklet, page, scratch(run, "booklet")), fill.r,
                                         fill.g, fill.b, 16))
            << "page " << page << " should be " << fill.id;
    }

    // Log: one line per task, with the result texts, then the closing lines.
    const QString t = run.tempdir;
    EXPECT_TRUE(run.log.contains("'icon1' process is " + t + "/icon1.png processed! dan " + o
                                 + "/JPG/icon1.jpg processed! dan " + o + "/WEBP/icon1.webp processed!"));
    // Inkscape's PDFs lie in a folder per ID, named by its place in the run.
    EXPECT_TRUE(
        run.log.contains("'icon1' process is " + t + "/pdf/3/icon1.pdf processed!PDF Done " + o + "/PDF/icon1.pdf"));
    EXPECT_TRUE(run.log.contains("'icon1' process is " + o + "/EPS/icon1.eps processed!"));
    EXPECT_TRUE(run.log.contains("'icon1' process is " + o + "/SVG/icon1.svg processed!"));
    for (const QString &id : ids)
        EXPECT_EQ(job_lines(run, id).size(), 4) << id.toStdString();
    EXPECT_TRUE(run.log.contains("Failed task to finish:  []"));
    EXPECT_LT(run.log.indexOf("Failed task to finish:  []"), run.log.indexOf("Zipping files ..."));
    EXPECT_EQ(run.log.mid(run.log.size() - 3), (QStringList{"----------", "Failed: 0 ", ""}));

    // One worker and one Inkscape process per file: the same files, and each stage's tasks in list
    // order.
    ExportRequest one_by_one = options({"png", "jpg", "webp", "svg", "booklet"}, QStringLiteral("RGB"), 1,
                                       out("single"));
    one_by_one.render_mode = RenderMode::PerObject;
    const JobRun single = run_job(one_by_one, ids);
    EXPECT_TRUE(single.failures.isEmpty());
    EXPECT_EQ(single.progress.size(), expected_total);
    QStringList order;
    for (const QString &line : single.log)
        for (const QString &id : ids)
            if (line.startsWith(ExportLog::quoted(id) + " process is"))
                order << id;
    EXPECT_EQ(order, ids + ids + ids);
    for (const char *folder : {"PNG", "JPG", "WEBP", "SVG"})
        for (const QString &id : ids) {
            const QString name = QDir(o + "/" + QLatin1String(folder)).entryList({id + ".*"}).value(0);
            ASSERT_FALSE(name.isEmpty());
            QByteArray one = filechecks::read_file(out("single") + "/" + QLatin1String(folder) + "/" + name);
            QByteArray other = filechecks::read_file(o + "/" + QLatin1String(folder) + "/" + name);
            if (QLatin1String(folder) == QLatin1String("SVG")) {
                one = made_up_ids_masked(one);
                other = made_up_ids_masked(other);
            }
            EXPECT_FALSE(one.isEmpty());
            EXPECT_EQ(one, other) << name.toStdString();
        }
    // With one worker the pages reach the list in ID order, so only the sort puts them right.
    const QString single_booklet = out("single") + "/BOOKLET/icon-booklet.pdf";
    ASSERT_EQ(filechecks::pdf_pages(single_booklet), 3);
    for (int page = 1; page <= 3; ++page) {
        const Fill &fill = fills[page - 1];
        EXPECT_TRUE(filechecks::close_to(filechecks::pdf_page_colour(single_booklet, page, scratch(single, "booklet")),
                                         fill.r, fill.g, fill.b, 16))
            << "page " << page << " should be " << fill.id;
    }
}

TEST_F(JobTest, CmykEveryFormat)
{
    const QStringList ids{"icon2", "icon1", "icon10"};
    ExportRequest request = options({"png", "jpg", "webp", "pdf", "eps", "svg", "booklet", "zip"}, "CMYK");
    request.render_mode = RenderMode::Batch;
    const JobRun run = run_job(request, ids);
    const QString o = out();

    EXPECT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();
    EXPECT_EQ(run.progress.size(), expected_total);
    QStringList expected_texts{"icon-booklet-cmyk.pdf", o + "/ZIP"};
    for (const QString &id : ids) {
        for (const char *suffix : {".jpg", ".webp", ".png", ".pdf", "-CMYK.pdf", "-CMYK.eps", ".svg"})
            expected_texts << id + QLatin1String(suffix);
        const int pdf = run.progress.indexOf(id + ".pdf");
        EXPECT_LT(pdf, run.progress.indexOf(id + "-CMYK.pdf"));
        EXPECT_LT(run.progress.indexOf(id + "-CMYK.pdf"), run.progress.indexOf(id + "-CMYK.eps"));
    }
    QStringList got = run.progress;
    got.sort();
    expected_texts.sort();
    EXPECT_EQ(got, expected_texts);

    for (const Fill &fill : fills) {
        const QString id = QLatin1String(fill.id);
        SCOPED_TRACE(fill.id);
        // JPG in CMYK: four components read back as the drawn colour.
        const QString jpeg = o + "/JPG-CMYK/" + id + "-CMYK.jpg";
        EXPECT_EQ(filechecks::identify(jpeg, "%[colorspace] %[channels] %wx%h"), "CMYK cmyk 64x64");
        EXPECT_TRUE(filechecks::close_to(QImage(jpeg).pixelColor(sample_x, sample_y), fill.r, fill.g, fill.b, 10));
        EXPECT_FALSE(QFileInfo::exists(o + "/JPG/" + id + ".jpg"));
        // WebP stays RGBA.
        const auto webp = filechecks::dwebp(o + "/WEBP/" + id + ".webp");
        ASSERT_TRUE(webp);
        EXPECT_EQ(webp->channels, 4);
        // PDF in CMYK only.
        const QString pdf = o + "/PDF-CMYK/" + id + "-CMYK.pdf";
        EXPECT_EQ(filechecks::pdf_pages(pdf), 1);
        EXPECT_TRUE(paints_in_cmyk_only(filechecks::pdf_text(pdf)));
        // Converted in one Ghostscript run with the others: each file must still be its own object.
        EXPECT_TRUE(filechecks::close_to(filechecks::pdf_page_colour(pdf, 1, scratch(run, "page")), fill.r, fill.g,
                                         fill.b, 40));
        EXPECT_FALSE(QFileInfo::exists(o + "/PDF/" + id + ".pdf"));
        // EPS by Ghostscript in CMYK, none by Inkscape.
        const QByteArray eps = filechecks::read_file(o + "/EPS-CMYK/" + id + "-CMYK.eps");
        EXPECT_TRUE(eps.startsWith("%!PS-Adobe"));
        EXPECT_TRUE(paints_in_cmyk_only(eps.mid(eps.indexOf("%%Page:"))));
        EXPECT_TRUE(filechecks::close_to(eps_colour(o + "/EPS-CMYK/" + id + "-CMYK.eps", scratch(run, "eps.png")),
                                         fill.r, fill.g, fill.b, 40));
        EXPECT_FALSE(QFileInfo::exists(o + "/EPS/" + id + ".eps"));
        // "{id}-CMYK.*" files are the object's too.
        EXPECT_EQ(zip_names(o + "/ZIP/" + id + ".zip"),
                  (QStringList{id + "-CMYK.eps", id + "-CMYK.jpg", id + "-CMYK.pdf", id + ".png", id + ".svg",
                               id + ".webp"}));
    }

    const QString booklet = o + "/BOOKLET-CMYK/icon-booklet-cmyk.pdf";
    ASSERT_EQ(filechecks::pdf_pages(booklet), 3);
    EXPECT_TRUE(paints_in_cmyk_only(filechecks::pdf_text(booklet)));
    for (int page = 1; page <= 3; ++page) {
        const Fill &fill = fills[page - 1];
        EXPECT_TRUE(filechecks::close_to(filechecks::pdf_page_colour(booklet, page, scratch(run, "booklet")), fill.r,
                                         fill.g, fill.b, 40))
            << "page " << page << " should be " << fill.id;
    }
    EXPECT_TRUE(run.log.contains("'icon1' process is " + run.tempdir + "/pdf/2/icon1.pdf processed!"));
    EXPECT_TRUE(run.log.contains("'icon1' process is PDF CMYK Done " + o + "/PDF-CMYK/icon1-CMYK.pdf" + o
                                 + "/EPS-CMYK/icon1-CMYK.eps processed!"));

    // One Ghostscript run per file shows the same pixels and bounding boxes.
    ExportRequest single = options({"pdf", "eps", "booklet"}, "CMYK", 2, out("single"));
    single.render_mode = RenderMode::PerObject;
    const JobRun one_by_one = run_job(single, ids);
    EXPECT_TRUE(one_by_one.failures.isEmpty()) << one_by_one.log.join('\n').toStdString();
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString pdf = "/PDF-CMYK/" + id + "-CMYK.pdf";
        const QString eps = "/EPS-CMYK/" + id + "-CMYK.eps";
        const QByteArray pixels = rendered_pixels(o + pdf);
        EXPECT_FALSE(pixels.isEmpty());
        EXPECT_EQ(pixels, rendered_pixels(out("single") + pdf));
        EXPECT_EQ(rendered_pixels(o + eps), rendered_pixels(out("single") + eps));
        EXPECT_FALSE(bounding_box(o + eps).isEmpty());
        EXPECT_EQ(bounding_box(o + eps), bounding_box(out("single") + eps));
    }
    EXPECT_EQ(rendered_pixels(booklet), rendered_pixels(out("single") + "/BOOKLET-CMYK/icon-booklet-cmyk.pdf"));
}

TEST_F(JobTest, MissingObjectFailsAndLeavesTheEarlierFileAsItWas)
{
    // The batched mode gives up on the shell for the object and fails with the per-object error.
    for (const RenderMode mode : {RenderMode::PerObject, RenderMode::Batch}) {
        SCOPED_TRACE(mode == RenderMode::Batch ? "batch" : "per object");
        const QString dir = out(mode == RenderMode::Batch ? QStringLiteral("batch") : QStringLiteral("single"));
        // What an earlier run left must not pass for this run's output, nor be lost to a failed one.
        QDir().mkpath(dir + "/SVG");
        QFile old(dir + "/SVG/nosuch.svg");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<svg/>");
        old.close();

        ExportRequest o = options({"png", "jpg", "pdf", "svg", "booklet"}, "RGB", 2, dir);
        o.render_mode = mode;
        const JobRun run = run_job(o, {"icon1", "nosuch"});

        const Failures expected{
            {"nosuch", "png"}, {"nosuch", "jpg"}, {"nosuch", "pdf"}, {"nosuch", "booklet page"}, {"nosuch", "svg"}};
        EXPECT_EQ(run.failures, expected);
        QStringList got = run.progress;
        got.sort();
        EXPECT_EQ(got, (QStringList{"icon-booklet.pdf", "icon1.jpg", "icon1.pdf", "icon1.png", "icon1.svg"}));
        EXPECT_EQ(filechecks::read_file(dir + "/SVG/nosuch.svg"), QByteArray("<svg/>"));
        EXPECT_FALSE(QFileInfo::exists(dir + "/PDF/nosuch.pdf"));
        // No staged file is left beside it either.
        EXPECT_EQ(QDir(dir + "/SVG").entryList(QDir::Files | QDir::Hidden), (QStringList{"icon1.svg", "nosuch.svg"}));
        EXPECT_EQ(filechecks::pdf_pages(dir + "/BOOKLET/icon-booklet.pdf"), 1);

        // Each reason names the file the user asked for, never the run's temporary one.
        const QString no_pixels = "is empty: Inkscape rendered no pixels";
        const QStringList reasons{"Cannot make " + dir + "/PNG/nosuch.png: the rendered PNG " + no_pixels,
                                  "Cannot make " + dir + "/JPG/nosuch.jpg: the rendered PNG " + no_pixels,
                                  "Cannot make " + dir + "/PDF/nosuch.pdf: the rendered PDF is empty",
                                  "Cannot make the page of nosuch in " + dir
                                      + "/BOOKLET/icon-booklet.pdf: the rendered PDF is empty",
                                  dir + "/SVG/nosuch.svg is empty"};
        ASSERT_EQ(run.reasons.size(), reasons.size());
        for (int i = 0; i < reasons.size(); ++i)
            EXPECT_TRUE(run.reasons[i].startsWith(reasons[i])) << run.reasons[i].toStdString();

        const QStringList lines = job_lines(run, "nosuch");
        EXPECT_EQ(lines.size(), 3);
        for (const QString &line : lines) {
            EXPECT_TRUE(line.startsWith("'nosuch' generated an exception: ") && line.contains(" is empty"))
                << line.toStdString();
        }
        EXPECT_TRUE(
            run.log.contains("Failed task to finish:  [('nosuch', 'png'), ('nosuch', 'jpg'), ('nosuch', 'pdf'), "
                             "('nosuch', 'booklet page'), ('nosuch', 'svg')]"));
        EXPECT_EQ(run.log.mid(run.log.size() - 3), (QStringList{"----------", "Failed: 5 ", ""}));
    }
}

TEST_F(JobTest, ObjectsWithoutAreaFailWithAReasonAndTheBookletKeepsTheRest)
{
    // card2 (a horizontal line without stroke) and card4 (a vertical one) cover no area: Inkscape
    // gives a 105 x 0 pt page, a 0 0 0 0 box and no PNG for them, and exits with 0.
    struct Case {
        const char *space;
        QString pdf;      // where card2's PDF would go
        QString eps;      // and its EPS
        QString booklet;  // the booklet, from the output folder
    };
    const Case cases[] = {
        {"RGB", "/PDF/card2.pdf", "/EPS/card2.eps", "/BOOKLET/card-booklet.pdf"},
        {"CMYK", "/PDF-CMYK/card2-CMYK.pdf", "/EPS-CMYK/card2-CMYK.eps", "/BOOKLET-CMYK/card-booklet-cmyk.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        const QString o = out(QLatin1String(c.space));
        ExportRequest request = options({"png", "pdf", "eps", "booklet", "zip"}, QLatin1String(c.space), 2, o);
        request.inputfile = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/flat-cards.svg");
        request.pattern = QStringLiteral("card");
        const JobRun run = run_job(request, {"card10", "card2", "card1", "card4", "card3"});

        Failures failures = run.failures;
        std::sort(failures.begin(), failures.end());
        Failures expected;
        for (const char *id : {"card2", "card4"})
            for (const char *label : {"booklet page", "eps", "pdf", "png"})
                expected << Failure{QLatin1String(id), QLatin1String(label)};
        EXPECT_EQ(failures, expected);
        // Every reason says what is wrong and names the file asked for.
        for (int i = 0; i < run.failures.size(); ++i) {
            if (run.failures[i].first != "card2")
                continue;
            const QString label = run.failures[i].second;
            const QString reason = run.reasons[i];
            SCOPED_TRACE(label.toStdString() + ": " + reason.toStdString());
            EXPECT_FALSE(reason.contains(run.tempdir));
            if (label == "png")
                EXPECT_TRUE(reason.startsWith("Cannot make " + o
                                              + "/PNG/card2.png: the rendered PNG is empty: "
                                                "Inkscape rendered no pixels: it measures 140 x 0 px at "));
            else if (label == "pdf")
                EXPECT_EQ(reason, "Cannot make " + o + c.pdf
                                      + ": the rendered PDF has a page of 105 x 0 pt: the object covers no area");
            else if (label == "booklet page")
                EXPECT_TRUE(reason.startsWith("Cannot make the page of card2 in " + o + c.booklet
                                              + ": the rendered PDF has a page of 105 x 0 pt"));
            else if (QLatin1String(c.space) == QLatin1String("RGB"))  // EPS of its own
                EXPECT_EQ(reason, o + c.eps + " has no area: its bounding box is 0 0 0 0");
            else  // from Inkscape's EPS, which fails on its own account
                EXPECT_EQ(reason,
                          "Cannot make " + o + c.eps + ": the rendered EPS has no area: its bounding box is 0 0 0 0");
        }
        for (const QString &made :
             {c.pdf, c.eps, QString("/PNG/card2.png"), QString("/ZIP/card2.zip"), QString("/ZIP/card4.zip")})
            EXPECT_FALSE(QFileInfo::exists(o + made)) << made.toStdString();
        EXPECT_FALSE(run.progress.contains("card2.pdf"));

        // The booklet holds the other cards, in natural order.
        const QString booklet = o + c.booklet;
        ASSERT_EQ(filechecks::pdf_pages(booklet), 3);
        const struct {
            int r, g, b;
        } colours[] = {{0xc6, 0x28, 0x28}, {0x15, 0x65, 0xc0}, {0x2e, 0x7d, 0x32}};
        for (int page = 1; page <= 3; ++page) {
            const QColor colour = filechecks::pdf_page_colour(booklet, page, scratch(run, "page"));
            EXPECT_TRUE(filechecks::close_to(colour, colours[page - 1].r, colours[page - 1].g, colours[page - 1].b, 40))
                << "page " << page << ": " << colour.name().toStdString();
        }
        EXPECT_TRUE(run.progress.contains(
            QString("card") + (QLatin1String(c.space) == QLatin1String("RGB") ? "-booklet.pdf" : "-booklet-cmyk.pdf")));
        // Every file of card2 failed: no archive stands for it, while card1's holds its files.
        EXPECT_TRUE(zip_names(o + "/ZIP/card1.zip").contains("card1.png"));
        EXPECT_TRUE(run.log.contains("No archive for 'card2': none of its files was made"));
        EXPECT_TRUE(run.progress.contains(o + "/ZIP"));
    }
}

TEST_F(JobTest, RasterFormatThatCannotBeWrittenCostsThatFormatOnly)
{
    // Something that is not a folder stands where the JPGs go.
    QDir().mkpath(out());
    QFile blocker(out() + "/JPG");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const JobRun run = run_job(options({"png", "jpg", "webp"}), {"icon1", "icon2"});
    Failures failures = run.failures;
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (Failures{{"icon1", "jpg"}, {"icon2", "jpg"}}));
    for (int i = 0; i < run.failures.size(); ++i)
        EXPECT_TRUE(run.reasons[i].startsWith("Cannot write " + out() + "/JPG/" + run.failures[i].first + ".jpg: "))
            << run.reasons[i].toStdString();
    // The formats before and after the one that failed are made, whole, and counted.
    QStringList progress = run.progress;
    progress.sort();
    EXPECT_EQ(progress, (QStringList{"icon1.png", "icon1.webp", "icon2.png", "icon2.webp"}));
    for (const char *id : {"icon1", "icon2"}) {
        EXPECT_EQ(filechecks::identify(out() + "/PNG/" + id + ".png", "%wx%h"), "64x64");
        const auto webp = filechecks::dwebp(out() + "/WEBP/" + id + ".webp");
        ASSERT_TRUE(webp);
        EXPECT_EQ(webp->width, 64);
        EXPECT_TRUE(std::any_of(run.log.cbegin(), run.log.cend(), [id](const QString &line) {
            return line.startsWith(QStringLiteral("'%1' generated an exception: Cannot write ").arg(id));
        }));
    }
}

TEST_F(JobTest, RasterFilesStateTheRunsDpi)
{
    struct Case {
        const char *space;
        QString jpg;
    };
    const Case cases[] = {{"RGB", "/JPG/icon1.jpg"}, {"CMYK", "/JPG-CMYK/icon1-CMYK.jpg"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        const QString o = out(QLatin1String(c.space));
        ExportRequest request = options({"png", "jpg", "webp"}, QLatin1String(c.space), 2, o);
        request.dpi = 300;
        const JobRun run = run_job(request, {"icon1"});
        ASSERT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();

        // 64 pixels at 96 dpi are 200 at 300.
        EXPECT_EQ(filechecks::identify(o + "/PNG/icon1.png", "%wx%h"), "200x200");
        const auto jfif = filechecks::jfif_density(o + c.jpg);
        ASSERT_TRUE(jfif);
        EXPECT_EQ(jfif->unit, 1);
        EXPECT_EQ(jfif->x, 300);
        EXPECT_EQ(jfif->y, 300);
        EXPECT_EQ(filechecks::identify(o + c.jpg, "%wx%h %x %y %U"), "200x200 300 300 PixelsPerInch");
        const auto exif = filechecks::webp_exif_resolution(o + "/WEBP/icon1.webp", scratch(run, "exif.bin"));
        ASSERT_TRUE(exif);
        EXPECT_EQ(exif->unit, 2);
        EXPECT_EQ(exif->x, 300);
        EXPECT_EQ(exif->y, 300);
    }
}

TEST_F(JobTest, ScaledRasterFilesStateTheirOwnDpiAndFailOnTheirOwn)
{
    // Inkscape that refuses one resolution; the request's scales are 1 and 2 at 96 DPI.
    struct Case {
        const char *refused_dpi;
        Failures failures;
        QStringList made;  // under the output folder
    };
    const Case cases[] = {
        {"999", {}, {"PNG/icon1.png", "PNG/icon1@2x.png", "JPG/icon1.jpg", "JPG/icon1@2x.jpg"}},
        // A later size costs its own files only, named with their size.
        {"192", {{"icon1", "png@2x"}, {"icon1", "jpg@2x"}}, {"PNG/icon1.png", "JPG/icon1.jpg"}},
        // The first size fails the task as a whole, every size of it.
        {"96", {{"icon1", "png"}, {"icon1", "png@2x"}, {"icon1", "jpg"}, {"icon1", "jpg@2x"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused_dpi);
        const QString o = out(QLatin1String(c.refused_dpi));
        ExportRequest request = options({"png", "jpg"}, QStringLiteral("RGB"), 2, o);
        request.scales = {1, 2};
        request.render_mode = RenderMode::PerObject;
        request.inkscape_path = script(QStringLiteral("inkscape-%1").arg(c.refused_dpi),
                                       QStringLiteral("for a; do [ \"$a\" = --export-dpi=%1 ] && exit 4; done\n"
                                                      "exec /usr/bin/inkscape \"$@\"\n")
                                           .arg(c.refused_dpi));
        const JobRun run = run_job(request, {"icon1"});
        EXPECT_EQ(run.failures, c.failures) << run.log.join('\n').toStdString();
        for (int i = 0; i < run.failures.size(); ++i) {
            const QString format = run.failures[i].second;
            const QString file = (format.startsWith("png") ? "/PNG/icon1" : "/JPG/icon1")
                                 + QString(format.endsWith("@2x") ? "@2x" : "")
                                 + (format.startsWith("png") ? ".png" : ".jpg");
            EXPECT_TRUE(run.reasons[i].startsWith("Cannot make " + o + file + ": ")) << run.reasons[i].toStdString();
        }
        QStringList made;
        for (const QString dir : {"PNG", "JPG"})
            for (const QString &name : QDir(o + "/" + dir).entryList(QDir::Files))
                made << dir + "/" + name;
        made.sort();
        QStringList expected = c.made;
        expected.sort();
        EXPECT_EQ(made, expected);
        // One progress text per file made.
        EXPECT_EQ(run.progress.size(), c.made.size());
        if (!c.made.contains("JPG/icon1@2x.jpg"))
            continue;
        EXPECT_EQ(filechecks::identify(o + "/PNG/icon1@2x.png", "%wx%h"), "128x128");
        const auto jfif = filechecks::jfif_density(o + "/JPG/icon1@2x.jpg");
        ASSERT_TRUE(jfif);
        EXPECT_EQ(jfif->x, 192);
        EXPECT_EQ(filechecks::identify(o + "/JPG/icon1.jpg", "%wx%h %x"), "64x64 96");
    }
}

TEST_F(JobTest, PdfStageFailureIsRecordedForTheBookletAndCmykEps)
{
    // No page for the booklet, and no EPS of an object the drawing lacks.
    QDir().mkpath(out() + "/BOOKLET-CMYK");
    QFile old(out() + "/BOOKLET-CMYK/icon-booklet-cmyk.pdf");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("%PDF-1.4 old");
    old.close();

    const JobRun run = run_job(options({"eps", "booklet"}, "CMYK"), {"nosuch"});
    const Failures expected{{"nosuch", "booklet page"}, {"nosuch", "eps"}, {"Booklets", "pdf booklet"}};
    EXPECT_EQ(run.failures, expected);
    EXPECT_TRUE(run.progress.isEmpty());
    EXPECT_EQ(filechecks::read_file(out() + "/BOOKLET-CMYK/icon-booklet-cmyk.pdf"), QByteArray("%PDF-1.4 old"));
    EXPECT_TRUE(run.log.contains("TesviraOutputError: No page for the booklet " + out()
                                 + "/BOOKLET-CMYK/icon-booklet-cmyk.pdf"));
}

TEST_F(JobTest, CmykEpsIsMadeFromItsOwnEpsWithoutAPdf)
{
    // An Inkscape that makes no PDF: the booklet loses its page, the CMYK EPS is made all the same.
    ExportRequest o = options({"eps", "booklet"}, "CMYK");
    o.render_mode = RenderMode::PerObject;
    o.inkscape_path = script(
        "inkscape-without-pdf",
        "for a; do [ \"$a\" = --export-type=pdf ] && exit 1; done\nexec /usr/bin/inkscape \"$@\"\n");
    const JobRun run = run_job(o, {"icon1"});
    EXPECT_EQ(run.failures, (Failures{{"icon1", "booklet page"}, {"Booklets", "pdf booklet"}}));
    EXPECT_EQ(run.progress, QStringList{"icon1-CMYK.eps"});
    const QByteArray eps = filechecks::read_file(out() + "/EPS-CMYK/icon1-CMYK.eps");
    EXPECT_TRUE(eps.startsWith("%!PS-Adobe")) << eps.left(40).toStdString();
    EXPECT_TRUE(paints_in_cmyk_only(eps.mid(eps.indexOf("%%Page:"))));

    // With the EPS alone, nothing is rendered as PDF.
    ExportRequest alone = options({"eps"}, "CMYK", 2, out("alone"));
    alone.render_mode = RenderMode::PerObject;
    alone.inkscape_path = o.inkscape_path;
    const JobRun eps_only = run_job(alone, {"icon1", "icon2"});
    EXPECT_EQ(eps_only.failures, Failures{});
    EXPECT_EQ(eps_only.progress.size(), 2);
    EXPECT_EQ(eps_only.progress.size(), expected_total);
    for (const char *id : {"icon1", "icon2"})
        EXPECT_TRUE(filechecks::read_file(out("alone") + "/EPS-CMYK/" + id + "-CMYK.eps").startsWith("%!PS-Adobe"))
            << id;
}

TEST_F(JobTest, BookletFailsWhenGhostscriptFails)
{
    // Ghostscript with a missing page exits non-zero and still leaves part of a file.
    ExportRequest o = options({"booklet"});
    o.ghostscript_path = script("gs-failing",
                                "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
                                "printf '%%PDF-1.7 partial' > \"$out\"\nexit 1\n");
    const JobRun run = run_job(o, {"icon1"});
    EXPECT_EQ(run.failures, (Failures{{"Booklets", "pdf booklet"}}));
    EXPECT_EQ(run.progress, QStringList{"icon1.pdf"});
    EXPECT_FALSE(QFileInfo::exists(out() + "/BOOKLET/icon-booklet.pdf"));
    EXPECT_TRUE(std::any_of(run.log.cbegin(), run.log.cend(), [](const QString &line) {
        return line.startsWith("TesviraToolExitError: ") && line.contains("exit status 1");
    }));
}

TEST_F(JobTest, IdsWithSeparatorsDotsAndRepeats)
{
    ExportRequest o = options({"png", "pdf", "booklet", "zip"});
    o.inputfile = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/odd-ids.svg");
    o.render_mode = RenderMode::Batch;
    const JobRun run = run_job(o, {"a/b", "my.icon", "a/b"});

    EXPECT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();
    EXPECT_EQ(run.progress.size(), expected_total);
    EXPECT_EQ(run.progress.count("a/b.png"), 2);
    EXPECT_EQ(run.progress.count("a/b.pdf"), 2);
    EXPECT_EQ(filechecks::identify(out() + "/PNG/a_b.png", "%wx%h"), "40x40");
    EXPECT_EQ(filechecks::pdf_pages(out() + "/PDF/my.icon.pdf"), 1);
    // The repeated ID gives its page twice.
    EXPECT_EQ(filechecks::pdf_pages(out() + "/BOOKLET/icon-booklet.pdf"), 3);
    EXPECT_EQ(zip_names(out() + "/ZIP/a_b.zip"), (QStringList{"a_b.pdf", "a_b.png"}));
    // The name up to the last "." decides: "my.icon.png" is my.icon's.
    EXPECT_EQ(zip_names(out() + "/ZIP/my.icon.zip"), (QStringList{"my.icon.pdf", "my.icon.png"}));
    EXPECT_EQ(job_lines(run, "a/b").size(), 4);
}

TEST_F(JobTest, IdsOfOneStemKeepTheirOwnBookletPages)
{
    // "a/b" and "a_b" write files of one name; the booklet must still show each object once.
    for (const char *space : {"RGB", "CMYK"}) {
        SCOPED_TRACE(space);
        ExportRequest o = options({"booklet"}, QLatin1String(space), 2, out(QLatin1String(space)));
        o.inputfile = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/odd-ids.svg");
        const JobRun run = run_job(o, {"a/b", "a_b"});
        EXPECT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();
        const QString booklet = out(QLatin1String(space))
                                + (QLatin1String(space) == QLatin1String("RGB")
                                       ? "/BOOKLET/icon-booklet.pdf"
                                       : "/BOOKLET-CMYK/icon-booklet-cmyk.pdf");
        ASSERT_EQ(filechecks::pdf_pages(booklet), 2);
        QStringList colours;
        for (int page = 1; page <= 2; ++page) {
            const QColor c = filechecks::pdf_page_colour(booklet, page, scratch(run, "page"));
            colours << (filechecks::close_to(c, 0xe5, 0x39, 0x35, 40)   ? "red"
                        : filechecks::close_to(c, 0x1e, 0x40, 0xc8, 40) ? "blue"
                                                                        : c.name());
        }
        colours.sort();
        EXPECT_EQ(colours, (QStringList{"blue", "red"}));
    }
}

// ---- The ZIP step alone (no outside program) ----------------------------------------------------

TEST_F(JobTest, ZipStepArchivesEveryMatchingFileOnce)
{
    const QString o = out();
    const QStringList files{"PNG/icon1.png",           "PNG/icon10.png",
                            "mine/icon1.png",          "mine/deep/icon1.notes.txt",
                            "mine/icon1.zip.png",      "ZIP/icon1.zip",
                            "JPG-CMYK/icon1-CMYK.jpg", "icon1"};
    for (const QString &file : files) {
        QDir().mkpath(QFileInfo(o + "/" + file).absolutePath());
        QFile f(o + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.toUtf8());
    }
    const JobRun run = run_job(options({"zip"}), {"icon1", "icon10", "icon1", "my.icon"});

    EXPECT_TRUE(run.failures.isEmpty());
    EXPECT_EQ(run.progress, QStringList{o + "/ZIP"});
    // The second "icon1.png" goes in under its path, so extracting loses nothing.
    const QStringList icon1 = zip_names(o + "/ZIP/icon1.zip");
    ASSERT_EQ(icon1.size(), 4) << icon1.join(' ').toStdString();
    EXPECT_EQ(icon1.mid(0, 3), (QStringList{"icon1", "icon1-CMYK.jpg", "icon1.png"}));
    EXPECT_TRUE(icon1[3] == "PNG/icon1.png" || icon1[3] == "mine/icon1.png") << icon1[3].toStdString();
    EXPECT_EQ(zip_names(o + "/ZIP/icon10.zip"), QStringList{"icon10.png"});
    EXPECT_TRUE(zip_names(o + "/ZIP/my.icon.zip").isEmpty());
    EXPECT_EQ(filechecks::run("unzip", {"-tq", o + "/ZIP/icon1.zip"}).exit_code, 0);
}

TEST_F(JobTest, ZipStepFailureIsRecorded)
{
    // Something that is not a folder stands where the archives go.
    QDir().mkpath(out());
    QFile blocker(out() + "/ZIP");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile png(out() + "/icon1.png");
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("png");
    png.close();

    const JobRun run = run_job(options({"zip"}), {"icon1"});
    EXPECT_EQ(run.failures, (Failures{{"icon1", "zip"}}));
    EXPECT_TRUE(run.progress.isEmpty());
    // The archive's own error follows the step's line in the log.
    const int zipping = run.log.lastIndexOf("Zipping files ...");
    ASSERT_GE(zipping, 0);
    EXPECT_TRUE(run.log.value(zipping + 1).startsWith("TesviraFileError: Cannot write " + out() + "/ZIP/icon1.zip"))
        << run.log.join('\n').toStdString();
}

// ---- Stand-in programs: concurrency, cancellation, launch errors ------------------------------

TEST_F(JobTest, TasksOfOneIdNeverOverlap)
{
    // The stand-in fails when another run is writing the same object's file at the same moment.
    const QString png = root.filePath("made.png");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    ExportRequest o = options({"png"}, "RGB", 3);
    // The stand-in reads the per-object argument list only.
    o.render_mode = RenderMode::PerObject;
    o.inkscape_path = script(
        "inkscape-exclusive",
        "for a; do case \"$a\" in --export-filename=*) out=\"${a#--export-filename=}\";; esac; done\n"
        "busy=\"$(dirname \"$out\")/x.busy\"\n"
        "mkdir \"$busy\" || exit 7\nsleep 0.3\ncp \""
            + png + "\" \"$out\"\nrmdir \"$busy\"\n");
    const JobRun run = run_job(o, {"x", "x", "x"});
    EXPECT_TRUE(run.failures.isEmpty()) << run.log.join('\n').toStdString();
    EXPECT_EQ(run.progress, (QStringList{"x.png", "x.png", "x.png"}));
    EXPECT_EQ(filechecks::read_file(out() + "/PNG/x.png"), filechecks::read_file(png));
}

TEST_F(JobTest, CancelBeforeStartFailsEveryTaskAndStep)
{
    ExportRequest o = options({"png", "jpg", "webp", "pdf", "svg", "booklet", "zip"}, "RGB", 1);
    // Nothing may run: a program that cannot start would give another error text.
    o.inkscape_path = o.ghostscript_path = root.filePath("never-run");
    const QStringList ids{"icon1", "it's\\x", "a/b"};
    const JobRun run = run_job(o, ids, [](TesviraThread &job) { job.stop(); });

    Failures expected;
    for (const QString &id : ids)
        expected << Failure{id, "png"} << Failure{id, "jpg"} << Failure{id, "webp"};
    for (const QString &id : ids)
        expected << Failure{id, "pdf"} << Failure{id, "booklet page"};
    for (const QString &id : ids)
        expected << Failure{id, "svg"};
    expected << Failure{"Booklets", "pdf booklet"} << Failure{"Zipfiles", "zip"};
    EXPECT_EQ(run.failures, expected);
    EXPECT_TRUE(run.progress.isEmpty());

    EXPECT_EQ(job_lines(run, "it's\\x"),
              (QStringList{"'it\\'s\\\\x' generated an exception: Process canceled, it's\\x - png+jpg+webp",
                           "'it\\'s\\\\x' generated an exception: Process canceled, it's\\x - pdf",
                           "'it\\'s\\\\x' generated an exception: Process canceled, it's\\x - svg"}));
    EXPECT_TRUE(
        run.log.contains("Failed task to finish:  [('icon1', 'png'), ('icon1', 'jpg'), ('icon1', 'webp'), "
                         "('it\\'s\\\\x', 'png'), ('it\\'s\\\\x', 'jpg'), ('it\\'s\\\\x', 'webp'), ('a/b', 'png'), "
                         "('a/b', 'jpg'), ('a/b', 'webp'), ('icon1', 'pdf'), ('icon1', 'booklet page'), "
                         "('it\\'s\\\\x', 'pdf'), ('it\\'s\\\\x', 'booklet page'), ('a/b', 'pdf'), "
                         "('a/b', 'booklet page'), ('icon1', 'svg'), ('it\\'s\\\\x', 'svg'), ('a/b', 'svg')]"));
    QStringList tail = run.log.mid(run.log.indexOf("Zipping files ...") - 1);
    // The job's own time, which no test can know, stands before the closing lines.
    ASSERT_GE(tail.size(), 4);
    EXPECT_TRUE(tail[3].startsWith("Rendering and finishing took ")) << tail[3].toStdString();
    tail.removeAt(3);
    EXPECT_EQ(tail,
              (QStringList{"TesviraCancelException: Process canceled, Converting all objects to booklet - booklet",
                           "Zipping files ...", "TesviraCancelException: Process canceled, Zipping all files - zip",
                           "----------", "Failed: 20 ", ""}));
}

TEST_F(JobTest, CancelInTheMiddleEndsTheRunningProgramsEvenWhenTheyIgnoreTerm)
{
    // The stand-in announces its start with its pid and hangs; it and the sleep it starts ignore
    // SIGTERM, so only the SIGKILL after the grace time ends them. The pid file appears whole: a
    // stop that comes before the run has counted the program kills it at once, and could otherwise
    // catch it between creating the file and writing it.
    const QString marks = root.filePath("marks");
    QDir().mkpath(marks);
    ExportRequest o = options({"png", "svg", "zip"}, "RGB", 1);
    o.render_mode = RenderMode::PerObject;
    o.inkscape_path = script("inkscape-hangs",
                             "for a; do case \"$a\" in --export-id=*) id=\"${a#--export-id=}\";; esac; done\n"
                             "trap '' TERM\n"
                             "echo $$ > \"" + marks + "/.started-$id\"\n"
                             "mv \"" + marks + "/.started-$id\" \"" + marks + "/started-$id\"\n"
                             "sleep 600\n");
    const JobRun run = run_job(o, {"a", "b", "c"}, {}, [&marks](TesviraThread &job) {
        ASSERT_TRUE(ModalAnswerer::wait_until([&marks] { return QFileInfo::exists(marks + "/started-a"); }, 30000));
        job.stop();
    });

    EXPECT_TRUE(run.progress.isEmpty());
    const Failures expected{{"a", "png"}, {"b", "png"}, {"c", "png"},       {"a", "svg"},
                            {"b", "svg"}, {"c", "svg"}, {"Zipfiles", "zip"}};
    EXPECT_EQ(run.failures, expected);
    EXPECT_EQ(run.reasons.first(), "cancelled");
    EXPECT_FALSE(QFileInfo::exists(marks + "/started-b"));
    EXPECT_FALSE(QFileInfo::exists(out() + "/PNG/a.png"));
    const QByteArray pid = filechecks::read_file(marks + "/started-a").trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Neither the stand-in nor its sleep is left: the whole process group was killed. The orphaned
    // sleep is reaped by whoever adopted it, which may take a moment.
    EXPECT_TRUE(ModalAnswerer::wait_until([&pid] { return ::kill(-pid.toInt(), 0) != 0; }, 5000));
}

TEST_F(JobTest, BatchedShellThatDiesOnOneObjectLosesOnlyThatObject)
{
    // The stand-in feeds the real Inkscape's shell and kills its whole process group on icon2's
    // line; run on its own for icon2 it fails as well.
    ExportRequest o = options({"png", "svg"}, "RGB", 2);
    o.render_mode = RenderMode::Batch;
    o.inkscape_path = script("inkscape-dies-on-icon2",
                             "if [ \"$1\" = --shell ]; then\n"
                             "  while IFS= read -r line; do\n"
                             "    case \"$line\" in *export-id:icon2\\;*) kill -KILL 0;; esac\n"
                             "    printf '%s\\n' \"$line\"\n"
                             "  done | " + inkscape + " \"$@\"\n"
                             "  exit\n"
                             "fi\n"
                             "case \"$*\" in *--export-id=icon2\\ *) exit 3;; esac\n"
                             "exec " + inkscape + " \"$@\"\n");
    const JobRun run = run_job(o, {"icon1", "icon2", "icon10"});

    EXPECT_EQ(run.failures, (Failures{{"icon2", "png"}, {"icon2", "svg"}}));
    for (const QString &reason : run.reasons)
        EXPECT_TRUE(reason.contains("exit status 3")) << reason.toStdString();
    QStringList got = run.progress;
    got.sort();
    EXPECT_EQ(got, (QStringList{"icon1.png", "icon1.svg", "icon10.png", "icon10.svg"}));
    for (const QString &id : {QStringLiteral("icon1"), QStringLiteral("icon10")}) {
        EXPECT_EQ(filechecks::identify(out() + "/PNG/" + id + ".png", "%wx%h %[channels]"), "64x64 srgba");
        EXPECT_TRUE(filechecks::read_file(out() + "/SVG/" + id + ".svg")
                        .contains(QStringLiteral("id=\"%1\"").arg(id).toUtf8()));
    }
    EXPECT_FALSE(QFileInfo::exists(out() + "/PNG/icon2.png"));
    EXPECT_FALSE(QFileInfo::exists(out() + "/SVG/icon2.svg"));
    for (const char *type : {"png", "svg"})
        EXPECT_TRUE(std::any_of(run.log.cbegin(), run.log.cend(), [type](const QString &line) {
            return line.startsWith(
                QStringLiteral("Inkscape shell: 'icon2' as %1 made on its own: ").arg(QLatin1String(type)));
        })) << type;
}

TEST_F(JobTest, ProgramThatCannotStartFailsItsTasks)
{
    ExportRequest o = options({"webp", "eps"});
    o.inkscape_path = root.filePath("no-inkscape-here");
    const JobRun run = run_job(o, {"icon1"});
    EXPECT_EQ(run.failures, (Failures{{"icon1", "webp"}, {"icon1", "eps"}}));
    EXPECT_TRUE(run.progress.isEmpty());
    const QStringList lines = job_lines(run, "icon1");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("'icon1' generated an exception: Cannot start " + o.inkscape_path))
        << lines[0].toStdString();
}

}  // namespace
