#include "engine/run/tesvirathread.h"

#include "engine/error.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/exportlog.h"
#include "engine/render/shellheadstart.h"
#include "engine/request/exportplanner.h"
#include "engine/run/completionqueue.h"
#include "engine/run/workerpool.h"

#include <QDateTime>
#include <QFile>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

QString failure_list_text(const ExportFailureList &failures)
{
    QStringList records;
    for (const ExportFailure &failure : failures)
        records << QStringLiteral("(%1, %2)").arg(ExportLog::quoted(failure.id), ExportLog::quoted(failure.format));
    return QLatin1Char('[') + records.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString error_report(const std::exception &error)
{
    const auto *own = dynamic_cast<const BaseTesviraException *>(&error);
    return QStringLiteral("%1: %2").arg(QLatin1String(own ? own->kind() : "Error"), QString::fromUtf8(error.what()));
}

}  // namespace

TesviraThread::TesviraThread(std::shared_ptr<const RunOutputs> outputs, ExportLog &log, const QStringList &warnings,
                             const QHash<QString, QString> &documents, IncrementalPlan *incremental,
                             ShellHeadStart *head_start, QObject *parent)
    : QThread(parent),
      outputs(std::move(outputs)),
      request(this->outputs->request()),
      names(this->outputs->names()),
      warnings(warnings),
      workers(std::clamp(request.threads, 1, 16)),
      log(log),
      documents(documents),
      incremental(incremental),
      head_start(head_start),
      tasks(request, names, log, children, cancel,
            {[this](const QString &text, ExportProgress::Outcome outcome) { progress(text, outcome); },
             [this](const QString &path) { record_made(path); }, [this](const QString &path) { record_kept(path); }},
            incremental),
      ledger(*this->outputs, [this](const ExportProgress &event) { emit export_format_complete(event); })
{
    // The signals cross threads queued, which needs their types by these names.
    qRegisterMetaType<ExportResult>("ExportResult");
    qRegisterMetaType<ExportProgress>("ExportProgress");
}

bool TesviraThread::wait(unsigned long time)
{
    if (!QThread::wait(time))
        return false;
    const std::lock_guard<std::mutex> ended(running_mutex);
    return true;
}

TesviraThread::~TesviraThread()
{
    stop();
    wait();
}

void TesviraThread::stop()
{
    cancel = true;
    children.terminate_all();
    // A shell still loading is no program of the run's until a task takes it. Once the renderer has
    // closed, none will: a standby it left is its owner's again, for the next run.
    if (head_start && !renderer_closed)
        head_start->stop();
}

QStringList TesviraThread::files_made() const
{
    std::lock_guard<std::mutex> guard(made_mutex);
    return made;
}

QStringList TesviraThread::files_kept() const
{
    std::lock_guard<std::mutex> guard(made_mutex);
    return kept;
}

void TesviraThread::record_made(const QString &path)
{
    std::lock_guard<std::mutex> guard(made_mutex);
    made << path;
}

void TesviraThread::record_kept(const QString &path)
{
    std::lock_guard<std::mutex> guard(made_mutex);
    kept << path;
}

void TesviraThread::progress(const QString &progress_text, ExportProgress::Outcome outcome)
{
    if (!ledger.report(progress_text, outcome))
        log.write_line(QStringLiteral("An output the run did not plan: ") + progress_text);
}

void TesviraThread::run()
{
    const std::lock_guard<std::mutex> running(running_mutex);
    // The cancel flag is not cleared here: a job runs once, and a Cancel pressed between start()
    // and this line must still count.
    id_not_processed.clear();
    time_counter.start();
    const QDateTime started = QDateTime::currentDateTime();

    if (incremental) {
        incremental->compare_with_manifest();
        if (!incremental->manifest_problem().isEmpty())
            log.write_line(incremental->manifest_problem());
    }
    {
        tasks.open(workers, documents, head_start);
        WorkerPool pool(workers);
        const ColourSpace space = request.colourspace;
        if (request.formats.any_in(Stage::Raster, space))
            run_stage(pool, Stage::Raster);
        ledger.settle(Stage::Raster);
        // Only what is made from Inkscape's PDF needs it rendered; the CMYK EPS has an EPS of its own.
        QStringList rendered;
        QStringList pdf_kept;
        if (request.formats.any_from_pdf(space))
            rendered = run_stage(pool, Stage::Pdf, &pdf_kept);
        ledger.settle(Stage::Pdf);
        // In CMYK every page made from Inkscape's PDF is converted, the booklet's included.
        if (request.formats.any_in(Stage::Cmyk, space)
            || (request.in_cmyk() && (!rendered.isEmpty() || !pdf_kept.isEmpty())))
            run_cmyk_stage(pool, rendered, pdf_kept);
        ledger.settle(Stage::Cmyk);
        if (request.formats.any_in(Stage::Eps, space))
            run_stage(pool, Stage::Eps);
        ledger.settle(Stage::Eps);
        if (request.formats.any_in(Stage::Svg, space))
            run_stage(pool, Stage::Svg);
        ledger.settle(Stage::Svg);
        // The overview page shows a picture of every object; without raster files it gets its own.
        if (request.overview && !request.formats.any_in(Stage::Raster, space))
            run_overview_pictures(pool);
    }
    // The pool has joined its workers: no task uses the renderer any more.
    tasks.close();
    renderer_closed = true;

    log.write_line(QStringLiteral("Failed task to finish:  ") + failure_list_text(id_not_processed));

    if (request.has(Format::Booklet))
        run_step(QStringLiteral("Booklets"), QStringLiteral("pdf booklet"), [this] { tasks.booklet(); });
    ledger.settle(Stage::Booklet);
    if (request.has(Format::Zip)) {
        log.write_line(QStringLiteral("Zipping files ..."));
        run_step(QStringLiteral("Zipfiles"), QLatin1String(request.row(Format::Zip).failure),
                 [this] { tasks.archives(files_made() + files_kept(), outputs->ids(), id_not_processed); });
    }
    ledger.settle(Stage::Zip);

    // Last, so that it shows every file and every failure of the run, the archives' included.
    if (request.overview) {
        log.write_line(QStringLiteral("Writing the overview page ..."));
        run_step(QStringLiteral("Overview"), QStringLiteral("html"), [this, &started] {
            const QStringList files = files_made() + files_kept();
            tasks.overview(*outputs, {QSet<QString>(files.cbegin(), files.cend()), id_not_processed, warnings, started,
                                      time_counter.elapsed_seconds()});
        });
    }

    if (incremental)
        finish_incremental();
    ledger.settle_all();

    const int failed = id_not_processed.size();
    emit result_ready(result_of_run(time_counter.elapsed_seconds()));
    log.write_line(QStringLiteral("----------"));
    log.write_line(QStringLiteral("Failed: %1 ").arg(failed));
}

ExportResult TesviraThread::result_of_run(double seconds)
{
    ExportResult result;
    result.objects = outputs->ids();
    result.formats = exportplanner::reported_format_names(request);
    result.outputdir = request.outputdir;
    result.files = files_made();
    result.failures = id_not_processed;
    result.warnings = warnings;
    result.expected_outputs = outputs->progress_total();
    result.seconds = seconds;
    result.cancelled = cancel;
    if (request.overview && result.files.contains(names.overview()))
        result.overview_path = names.overview();
    result.kept = files_kept();
    if (!incremental)
        return result;
    result.skipped = incremental->skipped(result.kept);
    // What was wrong with the old manifest, and with writing the new one.
    QStringList problems{incremental->manifest_problem(), manifest_unwritten};
    problems.removeAll(QString());
    result.manifest_warning = problems.join(QStringLiteral("; "));
    result.stale = stale;
    result.pruned = pruned;
    return result;
}

void TesviraThread::run_step(const QString &step, const QString &label, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        log.write_line(error_report(error));
        id_not_processed.append({step, label, tasks.describe_failure(std::current_exception()).second});
    }
}

void TesviraThread::finish_incremental()
{
    const QStringList left = files_kept();
    if (!left.isEmpty())
        log.write_line(QStringLiteral("Up to date and left as they were: %1 files").arg(left.size()));
    stale = incremental->stale();
    if (request.prune) {
        QStringList deleted;
        for (const QString &path : stale) {
            QFile file(path);
            if (file.remove()) {
                deleted << path;
                log.write_line(QStringLiteral("Deleted the stale file ") + path);
            } else {
                id_not_processed.append({QStringLiteral("Stale files"), QStringLiteral("delete"),
                                         QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString())});
            }
        }
        stale = deleted;
        pruned = true;
    }
    // Written even when the run was cancelled: what it finished need not be made again. A manifest
    // that cannot be written (a full disk) costs the next run time, never a wrong file: the old one
    // stays, and a file it lists is trusted only while it has the bytes it lists.
    try {
        incremental->write_manifest(files_made(), tasks.booklet_whole());
    } catch (const std::exception &error) {
        manifest_unwritten = QStringLiteral(
                                 "the manifest was not written (%1): the next run of changed objects only "
                                 "makes this run's files again")
                                 .arg(QString::fromUtf8(error.what()));
        log.write_line(manifest_unwritten);
    }
}

// ---- Stages -------------------------------------------------------------------------------------

QStringList TesviraThread::run_stage(WorkerPool &pool, Stage stage, QStringList *kept)
{
    const QStringList &ids = outputs->ids();
    CompletionQueue<TaskOutcome> finished;
    for (const QString &id : ids)
        pool.submit([this, stage, id, &finished] { finished.push(run_task(stage, id)); });

    QSet<QString> succeeded;
    QSet<QString> left;
    for (int handled = 0; handled < ids.size(); ++handled) {
        const TaskOutcome outcome = finished.pop();
        const QString who = ExportLog::quoted(outcome.id);
        if (outcome.failed) {
            id_not_processed += failure_records(stage, outcome);
            log.write_line(who + QStringLiteral(" generated an exception: ") + outcome.error);
        } else {
            (outcome.kept ? left : succeeded).insert(outcome.id);
            log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
    QStringList in_order;
    for (const QString &id : ids) {
        if (succeeded.contains(id))
            in_order << id;
        else if (kept && left.contains(id))
            *kept << id;
    }
    return in_order;
}

void TesviraThread::run_cmyk_stage(WorkerPool &pool, const QStringList &rendered, const QStringList &kept)
{
    // Every object has a CMYK EPS to make; only those whose PDF was rendered have a page to convert,
    // and those whose PDF was up to date have theirs already.
    const QSet<QString> with_page(rendered.cbegin(), rendered.cend());
    const QSet<QString> kept_pages(kept.cbegin(), kept.cend());
    QStringList objects;
    for (const QString &id : outputs->ids())
        if (request.has(Format::Eps) || with_page.contains(id) || kept_pages.contains(id))
            objects << id;
    if (objects.isEmpty())
        return;
    // Groups large enough that Ghostscript's start-up is paid rarely, small enough that every worker
    // gets work and progress keeps moving. One object per group converts one file per run.
    const int group = request.render_mode == RenderMode::Batch
                          ? std::clamp((static_cast<int>(objects.size()) + workers - 1) / workers, 1, 25)
                          : 1;
    CompletionQueue<QList<ExportTasks::CmykOutcome>> finished;
    int groups = 0;
    for (int first = 0; first < objects.size(); first += group, ++groups) {
        const QStringList ids = objects.mid(first, group);
        pool.submit(
            [this, ids, &with_page, &kept_pages, &finished] { finished.push(tasks.cmyk(ids, with_page, kept_pages)); });
    }
    for (int handled = 0; handled < groups; ++handled) {
        for (const ExportTasks::CmykOutcome &outcome : finished.pop()) {
            const QString who = ExportLog::quoted(outcome.id);
            id_not_processed += outcome.failures;
            for (const QString &error : outcome.errors)
                log.write_line(who + QStringLiteral(" generated an exception: ") + error);
            if (outcome.errors.isEmpty())
                log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
}

void TesviraThread::run_overview_pictures(WorkerPool &pool)
{
    const QStringList &ids = outputs->ids();
    CompletionQueue<QPair<QString, QString>> finished;  // (ID, error)
    for (const QString &id : ids)
        pool.submit([this, id, &finished] {
            try {
                tasks.overview_picture(id);
                finished.push({id, QString()});
            } catch (...) {
                finished.push({id, tasks.describe_failure(std::current_exception()).first});
            }
        });
    // A picture is no output the user asked for: without it the card says so, and the run has not failed.
    for (int handled = 0; handled < ids.size(); ++handled) {
        const QPair<QString, QString> outcome = finished.pop();
        if (!outcome.second.isEmpty())
            log.write_line(ExportLog::quoted(outcome.first) + QStringLiteral(" has no overview picture: ")
                           + outcome.second);
    }
}

TesviraThread::TaskOutcome TesviraThread::run_task(Stage stage, const QString &id)
{
    TaskOutcome outcome;
    outcome.id = id;
    try {
        switch (stage) {
        case Stage::Raster:
            outcome.result = tasks.raster(id, &outcome.format_failures);
            if (!outcome.format_failures.isEmpty()) {
                QStringList errors;
                for (const ExportFailure &failure : outcome.format_failures)
                    errors << failure.reason;
                outcome.failed = true;
                outcome.error = errors.join(QLatin1String("; "));
            }
            break;
        case Stage::Pdf: outcome.result = tasks.pdf(id, &outcome.page_added, &outcome.kept); break;
        case Stage::Eps: outcome.result = tasks.straight(Format::Eps, id); break;
        case Stage::Svg: outcome.result = tasks.straight(Format::Svg, id); break;
        case Stage::Cmyk:
        case Stage::Booklet:
        case Stage::Zip: break;  // not per-object tasks
        }
    } catch (...) {
        outcome.failed = true;
        const QPair<QString, QString> failure = tasks.describe_failure(std::current_exception());
        outcome.error = failure.first;
        outcome.reason = failure.second;
    }
    return outcome;
}

// A task that failed as a whole stands for every output of its stage; a raster task that failed after
// its rendering, only for the formats that failed. The PDF stage also runs for the booklet, so it
// names the object's page when the task failed before its page joined the booklet, unless the last
// booklet gives that page.
ExportFailureList TesviraThread::failure_records(Stage stage, const TaskOutcome &outcome) const
{
    if (!outcome.format_failures.isEmpty())
        return outcome.format_failures;
    QStringList labels;
    for (const RunOutput &output : outputs->all()) {
        // A CMYK PDF is converted in a later stage, from the PDF this stage failed to render.
        const bool made_here = output.stage == stage || (stage == Stage::Pdf && output.row->from_pdf);
        if (output.object == outcome.id && output.kind == RunOutput::Kind::File && made_here
            && !labels.contains(output.failure))
            labels << output.failure;
    }
    if (stage == Stage::Pdf && request.has(Format::Booklet) && !outcome.page_added
        && (!incremental || incremental->page_wanted(outcome.id)))
        labels << QLatin1String(request.row(Format::Booklet).failure);
    ExportFailureList records;
    for (const QString &label : labels)
        records.append({outcome.id, label, names.reason_for(label, outcome.id, outcome.reason)});
    return records;
}
