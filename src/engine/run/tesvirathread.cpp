#include "engine/run/tesvirathread.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/exportlog.h"
#include "engine/render/shellheadstart.h"
#include "engine/request/exportplanner.h"
#include "engine/run/archivestage.h"
#include "engine/run/bookletstage.h"
#include "engine/run/cmykstage.h"
#include "engine/run/overviewpage.h"
#include "engine/run/pdfstage.h"
#include "engine/run/rasterstage.h"
#include "engine/run/runcache.h"
#include "engine/run/screenstage.h"
#include "engine/run/vectorstage.h"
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
      context(*this->outputs, log, children, cancel,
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

void TesviraThread::use_cache(RunCache *run_cache)
{
    cache = run_cache;
    context.cache = run_cache;
    ledger.count_from_cache([run_cache](const RunOutput &output) { return run_cache->from_cache(output); });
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
    // Put before it is listed: a file listed is one the run is done with.
    if (cache)
        cache->put(path);
    std::lock_guard<std::mutex> guard(made_mutex);
    made << path;
}

void TesviraThread::record_kept(const QString &path)
{
    // The stages leave a file taken from the cache be as one up to date; it is this run's all the same.
    const bool taken = cache && cache->taken(path);
    std::lock_guard<std::mutex> guard(made_mutex);
    (taken ? made : kept) << path;
    if (taken)
        from_cache << path;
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
    context.failures.clear();
    time_counter.start();
    const QDateTime started = QDateTime::currentDateTime();

    if (incremental) {
        incremental->compare_with_manifest();
        if (!incremental->manifest_problem().isEmpty())
            log.write_line(incremental->manifest_problem());
    }
    if (cache)
        cache->take_all(context);
    run_object_stages();
    log.write_line(QStringLiteral("Failed task to finish:  ") + failure_list_text(context.failures));

    // A share of the objects leaves the booklet to the run that assembles the shares; its pages are
    // in the cache by then.
    if (request.has(Format::Booklet) && !request.sharded()) {
        BookletStage booklet(context);
        run_step(QStringLiteral("Booklets"), QStringLiteral("pdf booklet"), [&booklet] { booklet.run(); });
        booklet_whole = booklet.whole();
    }
    ledger.settle(Stage::Booklet);
    if (request.has(Format::Zip)) {
        log.write_line(QStringLiteral("Zipping files ..."));
        run_step(QStringLiteral("Zipfiles"), QLatin1String(request.row(Format::Zip).failure),
                 [this] { ArchiveStage(context).run(files_made() + files_kept()); });
    }
    ledger.settle(Stage::Zip);
    // Last, so that it shows every file and every failure of the run, the archives' included.
    if (request.overview && !request.sharded())
        write_overview(started);
    if (incremental)
        finish_incremental();
    if (cache)
        cache->finish();
    ledger.settle_all();

    const int failed = context.failures.size();
    // The run reports the whole time its user waited; the job's own stays here.
    const double seconds = time_counter.elapsed_seconds();
    log.write_line(QStringLiteral("Rendering and finishing took %1").arg(TesviraTimer::format_seconds(seconds)));
    emit result_ready(result_of_run(seconds));
    log.write_line(QStringLiteral("----------"));
    log.write_line(QStringLiteral("Failed: %1 ").arg(failed));
}

void TesviraThread::run_object_stages()
{
    context.open(workers, documents, head_start);
    {
        WorkerPool pool(workers);
        const ColourSpace space = request.colourspace;
        if (request.formats.any_in(Stage::Raster, space))
            RasterStage(context).run(pool);
        ledger.settle(Stage::Raster);
        // Only what is made from Inkscape's PDF needs it rendered; the CMYK EPS has an EPS of its own.
        QStringList rendered;
        QStringList pdf_kept;
        if (request.formats.any_from_pdf(space))
            rendered = PdfStage(context).run(pool, &pdf_kept);
        ledger.settle(Stage::Pdf);
        // In CMYK every page made from Inkscape's PDF is converted, the booklet's included.
        if (request.formats.any_in(Stage::Cmyk, space)
            || (request.in_cmyk() && (!rendered.isEmpty() || !pdf_kept.isEmpty())))
            CmykStage(context).run(pool, rendered, pdf_kept);
        ledger.settle(Stage::Cmyk);
        for (const Format format : {Format::Eps, Format::Svg}) {
            const Stage stage = request.row(format).stage;
            if (request.has(format) && (stage == Stage::Eps || stage == Stage::Svg))
                VectorStage(context, format).run(pool);
            ledger.settle(format == Format::Eps ? Stage::Eps : Stage::Svg);
        }
        if (!request.presets.empty())
            ScreenStage(context).run(pool);
        ledger.settle(Stage::Screens);
        // The overview page shows a picture of every object; without raster files it gets its own.
        if (request.overview && !request.sharded() && !request.formats.any_in(Stage::Raster, space))
            RasterStage(context).overview_pictures(pool);
    }
    // The pool has joined its workers: no task uses the renderer any more.
    context.close();
    renderer_closed = true;
}

void TesviraThread::write_overview(const QDateTime &started)
{
    log.write_line(QStringLiteral("Writing the overview page ..."));
    run_step(QStringLiteral("Overview"), QStringLiteral("html"), [this, &started] {
        if (cancel)
            throw TesviraCancelException(QStringLiteral("html"), QStringLiteral("Overview"));
        const QStringList files = files_made() + files_kept();
        StagedFile page(names.overview());
        page.write(OverviewPage(*outputs, {QSet<QString>(files.cbegin(), files.cend()), context.failures,
                                           warnings + context.warnings(), started, time_counter.elapsed_seconds()})
                       .html());
        page.commit();
        record_made(names.overview());
    });
}

ExportResult TesviraThread::result_of_run(double seconds)
{
    ExportResult result;
    result.objects = outputs->ids();
    result.formats = exportplanner::reported_format_names(request);
    result.outputdir = request.outputdir;
    result.files = files_made();
    result.failures = context.failures;
    result.preflights = context.preflights();
    result.warnings = warnings + context.warnings();
    if (cache && !cache->problem().isEmpty())
        result.warnings << cache->problem();
    result.expected_outputs = outputs->progress_total();
    result.seconds = seconds;
    result.cancelled = cancel;
    if (request.overview && result.files.contains(names.overview()))
        result.overview_path = names.overview();
    result.kept = files_kept();
    {
        std::lock_guard<std::mutex> guard(made_mutex);
        result.from_cache = from_cache;
    }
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
        context.failures.append({step, label, context.describe_failure(std::current_exception()).second});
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
                context.failures.append({QStringLiteral("Stale files"), QStringLiteral("delete"),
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
        incremental->write_manifest(files_made(), booklet_whole);
    } catch (const std::exception &error) {
        manifest_unwritten = QStringLiteral(
                                 "the manifest was not written (%1): the next run of changed objects only "
                                 "makes this run's files again")
                                 .arg(QString::fromUtf8(error.what()));
        log.write_line(manifest_unwritten);
    }
}
