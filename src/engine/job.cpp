/*
 * Runs one export job on a thread of its own. run() takes the IDs through up to four stages
 * (raster, PDF, EPS, SVG), each a batch of tasks on one worker pool, and then makes the booklet
 * and the archives itself. The order matters: the booklet is put together from pages the PDF stage
 * leaves behind, and the archives collect what is by then in the output folder. Workers hand their
 * outcomes back through a queue, and a failure is recorded without stopping the other tasks.
 * Cancelling is looked at when a task or closing step begins, so one already under way runs on.
 */
#include "engine/job.h"

#include "engine/error.h"
#include "engine/exportlog.h"
#include "engine/launcher.h"
#include "engine/objectfiles.h"
#include "engine/rasterimage.h"
#include "engine/stagedfile.h"
#include "engine/toolcommands.h"
#include "engine/workerpool.h"
#include "engine/ziparchive.h"
#include "engine/sorter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>

using objectfiles::file_stem;

namespace {

const QString sep = QString(QDir::separator());

// Finished tasks in the order they finish.
template <typename T>
class CompletionQueue
{
public:
    void push(T item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(std::move(item));
        }
        ready.notify_one();
    }

    T pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping and after each wake-up, so an item pushed before
        // pop() was called is not missed and a wake-up without cause does no harm.
        ready.wait(lock, [this] { return !items.empty(); });
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
};

// Removes what an earlier run (or an earlier task of the same ID) left at path, so that an old file
// can never pass for the output of the program about to run.
void remove_stale(const QString &path)
{
    // exists() follows links and is false for one whose target is gone, hence the second test.
    // Removing a link leaves the file it points to alone.
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
        throw TesviraFileError(QStringLiteral("Cannot replace %1").arg(path));
}

// Copies whole (the target is replaced at once) and keeps the source's modification time.
void copy_keeping_time(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    // readAll() returns what it got even when reading broke off, so only error() tells a short
    // read from a short file.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));

    // The time is set before commit(), so the target does not first appear with a newer one.
    StagedFile copy(target);
    copy.write(bytes);
    copy.keep_time_of(source);
    copy.commit();
}

// Gives "[]" for no failures, else a "(ID, output)" pair for each, with both parts quoted.
QString failure_list_text(const TesviraFailureList &failures)
{
    QStringList records;
    for (const TesviraFailure &failure : failures)
        records << QStringLiteral("(%1, %2)").arg(exportlog::quoted(failure.first), exportlog::quoted(failure.second));
    return QLatin1Char('[') + records.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString error_report(const std::exception &error)
{
    // The program's own exceptions name their kind; any other, such as one from the standard
    // library, is reported as "Error".
    const auto *own = dynamic_cast<const BaseTesviraException *>(&error);
    return QStringLiteral("%1: %2").arg(QLatin1String(own ? own->kind() : "Error"), QString::fromUtf8(error.what()));
}

}  // namespace

// The thread count is kept within 1 to 16: 0 gives 1, 40 gives 16. cmyk_pagedir is built from the
// parameter tempdir, which hides the member of that name here, so it does not depend on the order
// in which the members are declared.
TesviraThread::TesviraThread(const TesviraOptions &options, const TesviraExportPlan &plan,
                             const QString &tempdir, QObject *parent)
    : QThread(parent),
      inkscape(options.inkscape_path),
      gs_binary(options.ghostscript_path),
      colorspace(options.colorspace.toUpper()),
      outputdir(options.outputdir),
      dpi(options.dpi),
      quality(options.quality),
      inputfile(options.inputfile),
      pattern(options.pattern),
      with_png(options.with_png),
      with_jpg(options.with_jpg),
      with_webp(options.with_webp),
      with_svg(options.with_svg),
      with_eps(options.with_eps),
      with_pdf(options.with_pdf),
      with_booklet(options.with_booklet),
      with_zip(options.with_zip),
      num_threads(std::clamp(options.threads, 1, 16)),
      ids_to_process(plan.ids_to_process),
      use_bitmapPNG(plan.use_bitmapPNG),
      eps_useCMYK(plan.eps_useCMYK),
      tempdir(tempdir),
      cmyk_pagedir(tempdir + sep + QStringLiteral("cmyk-pages"))
{
    // export_finished crosses threads as a queued signal, which needs the list type by this name.
    qRegisterMetaType<TesviraFailureList>("TesviraFailureList");
}

// Waits for run() to return, since a QThread must not be destroyed while it runs and the tasks use
// this object's members. This can take as long as the outside programs already started need to
// finish.
TesviraThread::~TesviraThread()
{
    cancel = true;
    wait();
}

// Asks and returns without waiting. Tasks that have not begun will throw when they see the flag,
// and run() still comes to its end and emits export_finished.
void TesviraThread::stop()
{
    cancel = true;
    quit();
}

void TesviraThread::run()
{
    // The cancel flag is not cleared here: a job runs once, and a Cancel pressed between start()
    // and this line must still count.
    id_not_processed.clear();
    time_counter.start();
    // Made before any task starts: the PDF tasks write their converted pages here and do not make
    // the folder themselves.
    if (in_cmyk())
        QDir().mkpath(cmyk_pagedir);

    {
        // One pool serves all the stages. run_stage() returns once each of its tasks has reported,
        // so the work of two stages does not overlap.
        WorkerPool pool(num_threads);
        if (use_bitmapPNG)
            run_stage(pool, Stage::Raster);
        // The booklet and CMYK EPS are both made from the PDF, so either one needs this stage even
        // when no PDF was asked for.
        if (with_pdf || with_booklet || eps_useCMYK)
            run_stage(pool, Stage::Pdf);
        // In CMYK the PDF stage has already made the EPS files.
        if (with_eps && !eps_useCMYK)
            run_stage(pool, Stage::Eps);
        if (with_svg)
            run_stage(pool, Stage::Svg);
    }

    // Lists the failures of the stages; those of the booklet and the archives are logged on their
    // own below.
    exportlog::write_line(QStringLiteral("Failed task to finish:  ") + failure_list_text(id_not_processed));

    // A booklet that fails is recorded like a failed task, and the archives are still made.
    if (with_booklet) {
        try {
            execute_task_booklet();
        } catch (const std::exception &error) {
            exportlog::write_line(error_report(error));
            id_not_processed.append({QStringLiteral("Booklets"), QStringLiteral("pdf booklet")});
        }
    }
    if (with_zip) {
        exportlog::write_line(QStringLiteral("Zipping files ..."));
        try {
            execute_task_zip();
        } catch (const std::exception &error) {
            exportlog::write_line(error_report(error));
            id_not_processed.append({QStringLiteral("Zipfiles"), QStringLiteral("zip")});
        }
    }

    // Counts outputs, not objects: one object whose raster task fails with PNG and JPG chosen adds
    // 2.
    const int failed = id_not_processed.size();
    emit export_finished(id_not_processed, time_counter.get_elapsed_time());
    exportlog::write_line(QStringLiteral("----------"));
    exportlog::write_line(QStringLiteral("Failed: %1 ").arg(failed));
}

// ---- Stages -------------------------------------------------------------------------------------

void TesviraThread::run_stage(WorkerPool &pool, Stage stage)
{
    CompletionQueue<TaskOutcome> finished;
    // Each task gets its own copy of the ID, because the loop variable is gone before a worker
    // gets to it.
    for (const QString &id : ids_to_process)
        pool.submit([this, stage, id, &finished] { finished.push(run_task(stage, id)); });

    // Takes exactly one outcome per submitted task, in the order they finish. A task that pushed
    // none would leave this loop waiting for ever, which is why run_task() lets no exception out.
    // The failure list is changed here, on the job's thread, and not by the workers, so it needs
    // no lock.
    for (int handled = 0; handled < ids_to_process.size(); ++handled) {
        const TaskOutcome outcome = finished.pop();
        const QString who = exportlog::quoted(outcome.id);
        if (outcome.failed) {
            id_not_processed += failure_records(stage, outcome);
            exportlog::write_line(who + QStringLiteral(" generated an exception: ") + outcome.error);
        } else {
            exportlog::write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
}

// Runs on a worker and turns whatever the task throws into an outcome. page_added is filled in
// through a pointer rather than returned, so it keeps its value when the task throws after its
// page joined the booklet.
TesviraThread::TaskOutcome TesviraThread::run_task(Stage stage, const QString &id)
{
    TaskOutcome outcome;
    outcome.id = id;
    try {
        switch (stage) {
        case Stage::Raster: outcome.result = execute_task_png(id); break;
        case Stage::Pdf: outcome.result = execute_task_pdf(id, &outcome.page_added); break;
        case Stage::Eps: outcome.result = execute_task_eps(id); break;
        case Stage::Svg: outcome.result = execute_task_svg(id); break;
        }
    } catch (const std::exception &error) {
        outcome.failed = true;
        outcome.error = QString::fromUtf8(error.what());
    } catch (...) {
        outcome.failed = true;
        outcome.error = QStringLiteral("unknown error");
    }
    return outcome;
}

// A failed task stands for every output it was to make. The PDF stage also runs for the booklet and
// for EPS in CMYK, so it names those outputs as well: "eps" when EPS was chosen in CMYK (the task's
// last output, never made when the task fails) and "booklet page" when the task failed before its
// page joined the booklet.
TesviraFailureList TesviraThread::failure_records(Stage stage, const TaskOutcome &outcome) const
{
    // For a CMYK run with PDF and booklet chosen, a failed conversion gives "pdf" and "booklet
    // page". If the conversion works and the copy to the output folder fails, the page has already
    // joined the booklet and "pdf" stands alone.
    QStringList labels;
    switch (stage) {
    case Stage::Raster:
        // All the chosen formats are named, even one that was written before the failure: the
        // outcome does not say how far the task got.
        if (with_png)
            labels << QStringLiteral("png");
        if (with_jpg)
            labels << QStringLiteral("jpg");
        if (with_webp)
            labels << QStringLiteral("webp");
        break;
    case Stage::Pdf:
        if (with_pdf)
            labels << QStringLiteral("pdf");
        if (eps_useCMYK)
            labels << QStringLiteral("eps");
        if (with_booklet && !outcome.page_added)
            labels << QStringLiteral("booklet page");
        break;
    case Stage::Eps: labels << QStringLiteral("eps"); break;
    case Stage::Svg: labels << QStringLiteral("svg"); break;
    }
    TesviraFailureList records;
    for (const QString &label : labels)
        records.append({outcome.id, label});
    return records;
}

// ---- Outside programs ---------------------------------------------------------------------------

int TesviraThread::process_call(const QStringList &args) const { return launch_and_wait(args); }

// args must begin with the program, which the error messages name, and must make it write to
// target, the path checked afterwards. The earlier output is removed first, so it is gone even if
// the program then fails.
void TesviraThread::make_with_tool(const QStringList &args, const QString &target) const
{
    remove_stale(target);
    const int status = process_call(args);
    if (status != 0) {
        // Ghostscript leaves part of a file behind when it fails half-way.
        QFile::remove(target);
        // One arg() call: a "%2" inside a path must stay as it is.
        throw TesviraToolExitError(QStringLiteral("%1 ended with exit status %2 while writing %3")
                                       .arg(args.first(), QString::number(status), target));
    }
    // Inkscape exits with 0 and writes nothing for an ID the drawing lacks: the file is the proof.
    const QFileInfo written(target);
    // An empty file counts as nothing written, too.
    if (!written.isFile() || written.size() == 0)
        throw TesviraOutputError(QStringLiteral("%1 wrote nothing to %2").arg(args.first(), target));
}

// target goes in twice, once for Inkscape to write and once for the check that it did; the two
// must be the same path.
void TesviraThread::render(const QString &type, const QString &id, const QString &target) const
{
    make_with_tool(toolcommands::inkscape_render(inkscape, type, id, dpi, target, inputfile), target);
}

// ---- Tasks --------------------------------------------------------------------------------------

QString TesviraThread::raster_label() const
{
    // Names a cancelled raster task by what it was to make, such as "png+webp".
    QStringList formats;
    if (with_png)
        formats << QStringLiteral("png");
    if (with_jpg)
        formats << QStringLiteral("jpg");
    if (with_webp)
        formats << QStringLiteral("webp");
    return formats.join(QLatin1Char('+'));
}

QString TesviraThread::output_path(const QString &folder, const QString &file_name) const
{
    return outputdir + sep + folder + sep + file_name;
}

// Two IDs may share a stem, and so the same temporary and output files; this makes their tasks
// take turns. The caller must keep the returned lock for as long as it uses those files.
std::unique_lock<std::mutex> TesviraThread::lock_stem(const QString &stem)
{
    std::mutex *stem_mutex = nullptr;
    {
        // Held just long enough to find or make the stem's mutex. Were it still held while waiting
        // for that mutex below, one busy stem would hold up the tasks of all the others. The mutex
        // sits behind a pointer, so its address stays the same when the container grows.
        std::lock_guard<std::mutex> guard(stem_locks_mutex);
        std::unique_ptr<std::mutex> &slot = stem_locks[stem];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        stem_mutex = slot.get();
    }
    return std::unique_lock<std::mutex>(*stem_mutex);
}

// Called by workers, hence the lock. Pages arrive in the order the tasks finish;
// execute_task_booklet() sorts them.
void TesviraThread::add_booklet_page(const QString &page)
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    booklet_pages.append(page);
}

QString TesviraThread::execute_task_png(const QString &id)
{
    // Throwing, rather than returning, puts a cancelled task on the failure list with the outputs
    // it did not make.
    if (cancel)
        throw TesviraCancelException(raster_label(), id);
    const QString stem = file_stem(id);
    // Needs its name: an unnamed lock would be released at the end of this statement instead of at
    // the end of the task.
    const auto stem_lock = lock_stem(stem);

    // Rendered into the temporary folder whichever formats are chosen, since JPG and WEBP are
    // encoded from this PNG.
    const QString png = tempdir + sep + stem + QStringLiteral(".png");
    render(QStringLiteral("png"), id, png);
    QString result = png + QStringLiteral(" processed!");

    if (with_jpg || with_webp) {
        // Decoded once for both encoders.
        const RasterImage image = RasterImage::from_png(png);
        if (with_jpg) {
            const QString target = in_cmyk() ? output_path(QStringLiteral("JPG-CMYK"), stem + QStringLiteral("-CMYK.jpg"))
                                             : output_path(QStringLiteral("JPG"), stem + QStringLiteral(".jpg"));
            image.save_jpeg(target, quality,
                            in_cmyk() ? RasterImage::ColourModel::CMYK : RasterImage::ColourModel::RGB);
            emit export_format_complete(id + QStringLiteral(".jpg"));
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        }
        if (with_webp) {
            const QString target = output_path(QStringLiteral("WEBP"), stem + QStringLiteral(".webp"));
            image.save_webp(target, quality);
            emit export_format_complete(id + QStringLiteral(".webp"));
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        }
    }
    // Comes last, so if encoding a JPG or WEBP throws, the PNG does not reach the output folder
    // either, though it was rendered.
    if (with_png) {
        copy_keeping_time(png, output_path(QStringLiteral("PNG"), stem + QStringLiteral(".png")));
        emit export_format_complete(id + QStringLiteral(".png"));
    }
    return result;
}

QString TesviraThread::execute_task_pdf(const QString &id, bool *page_added)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("pdf"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    const QString pdf = tempdir + sep + stem + QStringLiteral(".pdf");
    render(QStringLiteral("pdf"), id, pdf);
    QString result = pdf + QStringLiteral(" processed!");
    emit export_format_complete(id + QStringLiteral(".pdf"));

    // From here on, page is the finished PDF for the booklet: Inkscape's own, or in CMYK the one
    // Ghostscript converts below.
    QString page = pdf;
    // The CMYK conversion feeds only the PDF output and the booklet.
    if (in_cmyk() && (with_pdf || with_booklet)) {
        page = cmyk_pagedir + sep + stem + QStringLiteral("-cmyk.pdf");
        make_with_tool(toolcommands::ghostscript_cmyk_pdf(gs_binary, page, pdf), page);
    }
    // Done before the copy to the output folder, so a copy that fails does not cost the booklet
    // its page. The pointer may be null for a caller that does not ask.
    if (with_booklet) {
        add_booklet_page(page);
        if (page_added)
            *page_added = true;
    }

    if (with_pdf) {
        if (in_cmyk()) {
            const QString target = output_path(QStringLiteral("PDF-CMYK"), stem + QStringLiteral("-CMYK.pdf"));
            copy_keeping_time(page, target);
            emit export_format_complete(id + QStringLiteral("-CMYK.pdf"));
            result += QStringLiteral("PDF CMYK Done ") + target;
        } else {
            const QString target = output_path(QStringLiteral("PDF"), stem + QStringLiteral(".pdf"));
            copy_keeping_time(pdf, target);
            result += QStringLiteral("PDF Done ") + target;
        }
    }

    if (eps_useCMYK) {
        // From Inkscape's PDF, not from the CMYK one: one conversion, not two.
        const QString target = output_path(QStringLiteral("EPS-CMYK"), stem + QStringLiteral("-CMYK.eps"));
        make_with_tool(toolcommands::ghostscript_cmyk_eps(gs_binary, target, pdf), target);
        emit export_format_complete(id + QStringLiteral("-CMYK.eps"));
        result += target + QStringLiteral(" processed!");
    }
    return result;
}

QString TesviraThread::execute_task_eps(const QString &id)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("eps"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    // Written straight into the output folder, without a temporary copy, because no other format
    // is made from it.
    const QString target = output_path(QStringLiteral("EPS"), stem + QStringLiteral(".eps"));
    render(QStringLiteral("eps"), id, target);
    emit export_format_complete(id + QStringLiteral(".eps"));
    return target + QStringLiteral(" processed!");
}

QString TesviraThread::execute_task_svg(const QString &id)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("svg"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    // The file name is joined with "/" on every platform.
    const QString target = outputdir + sep + QStringLiteral("SVG/") + stem + QStringLiteral(".svg");
    // As with EPS, Inkscape writes the output itself, and make_with_tool() has removed any older
    // file by then.
    render(QStringLiteral("svg"), id, target);
    emit export_format_complete(id + QStringLiteral(".svg"));
    return target + QStringLiteral(" processed!");
}

// ---- Steps --------------------------------------------------------------------------------------

void TesviraThread::execute_task_booklet()
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("booklet"), QStringLiteral("Converting all objects to booklet"));
    // For a pattern whose stem is "icon", CMYK gives BOOKLET-CMYK/icon-booklet-cmyk.pdf, and
    // otherwise BOOKLET/icon-booklet.pdf.
    const QString suffix = in_cmyk() ? QStringLiteral("-booklet-cmyk.pdf") : QStringLiteral("-booklet.pdf");
    const QString target = output_path(in_cmyk() ? QStringLiteral("BOOKLET-CMYK") : QStringLiteral("BOOKLET"),
                                       file_stem(pattern) + suffix);

    QStringList pages;
    {
        std::lock_guard<std::mutex> guard(pages_mutex);
        // The order in which tasks finish changes from run to run; sorting by path makes the page
        // order independent of it.
        natural_sort(booklet_pages);
        // Ghostscript works from a copy of the list, so the lock is not held while it runs.
        pages = booklet_pages;
    }
    // Reached when no task got as far as adding its page. The old booklet is removed so that it
    // cannot pass for this run's. When just some pages are missing, the booklet is made from the
    // rest.
    if (pages.isEmpty()) {
        remove_stale(target);
        throw TesviraOutputError(QStringLiteral("No page for the booklet %1").arg(target));
    }
    make_with_tool(toolcommands::ghostscript_booklet(gs_binary, target, pages), target);
    emit export_format_complete(pattern + suffix);
}

void TesviraThread::execute_task_zip()
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("zip"), QStringLiteral("Zipping all files"));
    const QString zipdir = outputdir + sep + QStringLiteral("ZIP");

    // A set, so IDs that share a stem are looked up once.
    QSet<QString> stems;
    for (const QString &id : ids_to_process)
        stems.insert(file_stem(id));
    // One walk for all archives: the same members, in the same order, as a walk per archive would
    // find, since no archive is written before the walk ends and archives never match.
    const auto found = objectfiles::find_by_stem(outputdir, stems);

    QSet<QString> written;
    for (const QString &id : ids_to_process) {
        const QString stem = file_stem(id);
        if (written.contains(stem))
            continue;  // an ID twice, or two IDs with one stem: the same archive with the same content
        // If an archive fails, the exception leaves the loop: those already committed stay, the
        // later ones are not made, and run() adds a single "zip" record for the whole step.
        ZipArchive archive(zipdir + sep + stem + QStringLiteral(".zip"));
        for (const objectfiles::Found &file : found.value(stem))
            archive.add_file(file.path, file.name);
        archive.commit();
        written.insert(stem);
    }
    // One signal for the whole folder, not one per archive as the other formats send per object.
    emit export_format_complete(zipdir);
}
