#include "engine/run/exportrun.h"

#include "engine/documents/objectdocuments.h"
#include "engine/error.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/incremental/manifest.h"
#include "engine/process/exportlog.h"
#include "engine/process/toolprobe.h"
#include "engine/render/renderer.h"
#include "engine/render/shellheadstart.h"
#include "engine/render/toolcommands.h"
#include "engine/request/exportplanner.h"
#include "engine/request/outputnames.h"
#include "engine/request/shards.h"
#include "engine/run/depfile.h"
#include "engine/run/runcache.h"
#include "engine/run/runfolder.h"
#include "engine/run/tesvirathread.h"
#include "engine/selection/svgparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

QString absolute(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

}  // namespace

ExportRun::ExportRun(const ExportRequest &request, QObject *parent) : QObject(parent), req(request)
{
    qRegisterMetaType<ExportProgress>("ExportProgress");
    qRegisterMetaType<ExportResult>("ExportResult");
    req.inputfile = absolute(req.inputfile);
    req.outputdir = absolute(expand_home(req.outputdir));
    req.manifest_file = absolute(expand_home(req.manifest_file));
    req.cache_dir = absolute(expand_home(req.cache_dir));
}

ExportRun::~ExportRun()
{
    if (running) {
        cancel();
        wait();
    }
}

QString ExportRun::expand_home(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

void ExportRun::check()
{
    if (checked)
        return;
    // The time a run reports is the time its user waited, the programs' probes included.
    clock.start();
    checks.check(req);
    if (req.pdfx)
        req.output_profile = checks.output_profile();
    checked = true;
}

void ExportRun::prepare()
{
    if (prepared)
        return;
    check();

    auto parsed = std::make_unique<SVGParser>(req.inputfile);
    QStringList ids = parsed->get_objects_by_id(req.pattern);
    selection_warnings = parsed->warnings();
    blank_objects = parsed->blank();
    // Inkscape finds nothing to export in an empty group: unless blank pictures fail, it is no object.
    if (!req.fail_blank) {
        for (const QString &id : QStringList(ids)) {
            const QString why = blank_objects.value(id);
            if (!why.startsWith(QLatin1String("it is an empty")))
                continue;
            ids.removeOne(id);
            selection_warnings << QStringLiteral("Left out '%1': %2, whose picture would be blank.").arg(id, why);
        }
    }
    if (ids.isEmpty()) {
        QString message = QStringLiteral("No object of %1 has an id matching %2").arg(req.inputfile, req.pattern);
        // The pattern may have matched only elements that cannot be exported: say which and why.
        if (!selection_warnings.isEmpty())
            message += QStringLiteral(" (%1)").arg(selection_warnings.join(QLatin1Char(' ')));
        throw TesviraNoMatchError(message);
    }
    // A share of the selection: every job of the matrix selects the same objects, then takes its part.
    if (req.sharded())
        ids = shards::share(ids, req.shard, req.shard_count);
    // Every file is named before anything is written: a name too long or a clash refuses the run as
    // a whole. The names stay known when it does, for a listing to show what is wrong.
    outputs = std::make_shared<RunOutputs>(req, ids, parsed->labels());
    object_names.clear();
    for (const QString &id : ids)
        object_names.insert(id, outputs->names().name(id));
    outputs->check_names();

    reported_formats = exportplanner::reported_format_names(req);
    folders = exportplanner::plan_totals(req, ids.size()).folders;
    // A share makes no booklet: an empty folder of it would only puzzle.
    if (req.sharded() && req.has(Format::Booklet))
        folders.removeAll(QLatin1String(req.row(Format::Booklet).folder));
    parser = std::move(parsed);
    prepared = true;
}

void ExportRun::create_folders(const QStringList &names) const
{
    for (const QString &name : names) {
        const QString folder = req.outputdir + QLatin1Char('/') + name;
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw TesviraOutputFolderError(QStringLiteral("Cannot create the output folder %1").arg(folder));
    }
}

void ExportRun::start()
{
    if (running || job)
        throw TesviraRequestError(QStringLiteral("This run has already started"));
    prepare();

    auto made = std::make_unique<RunFolder>();
    // The program loads while the documents are written and the manifest is read. Declared after
    // the folder whose log it writes to, it ends first should anything below fail.
    std::unique_ptr<ShellHeadStart> shell;
    // With a cache, whether anything is rendered is known only once the files are keyed.
    const bool cached = !req.cache_dir.isEmpty();
    if (!given_head_start && !cached && head_start_wanted())
        shell = std::make_unique<ShellHeadStart>(req.inkscape_path, made->log(), Renderer::Setup().command_limit_ms);
    create_folders(folders);
    for (const QString &warning : selection_warnings)
        made->log().write_line(warning);

    outputs->use_tempdir(made->path());
    QHash<QString, QByteArray> sources;
    const QHash<QString, QString> documents = write_documents(*made, &sources);
    plan_incremental(*made, std::move(sources));
    if (cached) {
        cache = std::make_unique<RunCache>(req.cache_dir, req.cache_limit, *outputs, *incremental, made->path(),
                                           made->log());
        if (!given_head_start && head_start_wanted() && !cache->holds_every_rendering())
            shell = std::make_unique<ShellHeadStart>(req.inkscape_path, made->log(),
                                                     Renderer::Setup().command_limit_ms);
    }

    folder = std::move(made);
    // A shell handed in is already loaded, whatever this run turns out to render. With no documents
    // every object is drawn from the whole drawing, by shells of another kind: nothing takes a head
    // start, the run's own is ended now and one handed in stays its owner's for the next run.
    ShellHeadStart *ahead = nullptr;
    if (!documents.isEmpty()) {
        head_start = std::move(shell);
        ahead = given_head_start ? given_head_start : head_start.get();
    }
    shell.reset();
    job = std::make_unique<TesviraThread>(outputs, folder->log(), selection_warnings, documents, incremental.get(),
                                          ahead);
    job->refuse(refused);
    if (cache)
        job->use_cache(cache.get());
    job->explain(causes);
    job->check_vectors_of(fragile_vectors);
    job->blank_known(blank_said);
    // The job numbers its progress and makes its result itself; the run only hands them on.
    connect(job.get(), &TesviraThread::export_format_complete, this, &ExportRun::progress);
    connect(job.get(), &TesviraThread::result_ready, this, &ExportRun::job_finished);
    running = true;
    job->start();
}

bool ExportRun::head_start_wanted() const
{
    if (req.render_mode != RenderMode::Batch)
        return false;
    // A run of everything renders from its first object on. A run of changed objects only whose
    // drawing was not saved since the last manifest most likely has nothing to render: a program
    // started for nothing costs half a second of a processor.
    if (!req.changed_only)
        return true;
    return Manifest::written_since(req.inputfile, Manifest::path_for(req));
}

QHash<QString, QString> ExportRun::write_documents(RunFolder &made, QHash<QString, QByteArray> *sources)
{
    if (!parser)
        parser = std::make_unique<SVGParser>(req.inputfile);
    const ObjectDocuments documents(parser->drawing(), req.inputfile);
    const QString drawing_folder = QFileInfo(req.inputfile).absolutePath();
    const ObjectDocuments::Written written = documents.write_all(
        outputs->ids(), made.path() + QStringLiteral("/documents"), [&](const QString &id, const QByteArray &bytes) {
            sources->insert(id, IncrementalPlan::source_digest(bytes, drawing_folder));
        });
    // The drawing is not needed again: the job renders from the files.
    parser.reset();
    ExportLog &log = made.log();
    log.write_line(QStringLiteral("Objects rendered from a document of their own: %1 of %2")
                       .arg(written.documents.size() - written.unlinked.size())
                       .arg(outputs->ids().size()));
    for (const auto &[id, reason] : written.whole_drawing)
        log.write_line(QStringLiteral("%1 is rendered from the whole drawing: %2%3")
                           .arg(ExportLog::quoted(id), reason,
                                written.unlinked.contains(id)
                                    ? QStringLiteral(" (from a copy where the clone is unlinked)")
                                    : QString()));
    // Said with the selection's warnings: the report, the overview and the JSON carry them.
    for (const QString &warning : written.warnings) {
        log.write_line(warning);
        selection_warnings << warning;
    }
    refused.clear();
    causes.clear();
    for (auto it = written.missing_fonts.cbegin(); it != written.missing_fonts.cend(); ++it) {
        QStringList families;
        for (const auto &[family, substitute] : *it)
            families << family;
        const QString fonts = (it->size() == 1 ? QStringLiteral("the font '%1', which this machine lacks")
                                               : QStringLiteral("the fonts '%1', which this machine lacks"))
                                  .arg(families.join(QLatin1String("', '")));
        // Said should the object come out empty: the font drawn instead has none of its characters.
        causes.insert(it.key(),
                      QStringLiteral("its text asks for %1; %2")
                          .arg(fonts,
                               it->size() == 1
                                   ? QStringLiteral("'%1', drawn in its place, shows none of its characters")
                                         .arg(it->first().second)
                                   : QStringLiteral("the fonts drawn in their place show none of its characters")));
        if (req.fail_missing_fonts) {
            refused.insert(it.key(), QStringLiteral("it asks for %1").arg(fonts));
            // Never up to date: a file an earlier run made in the substitute font is no longer wanted.
            sources->insert(it.key(), sources->value(it.key()) + QByteArrayLiteral(" refused"));
        }
    }
    blank_said.clear();
    for (const QString &id : outputs->ids()) {
        const QString blank = written.blank.value(id, blank_objects.value(id));
        if (blank.isEmpty())
            continue;
        blank_said.insert(id);
        if (!req.fail_blank) {
            // Hidden objects are said with the selection already.
            if (written.blank.contains(id)) {
                const QString warning = QStringLiteral("'%1' comes out blank: %2").arg(id, blank);
                log.write_line(warning);
                selection_warnings << warning;
            }
            continue;
        }
        const QString earlier = refused.value(id);
        refused.insert(id, QStringLiteral("its picture is blank: %1").arg(blank)
                               + (earlier.isEmpty() ? QString() : QStringLiteral("; ") + earlier));
        if (earlier.isEmpty())
            sources->insert(id, sources->value(id) + QByteArrayLiteral(" refused"));
    }
    fragile_vectors = written.fragile_vectors;
    for (const auto &[id, reason] : written.whole_drawing)
        if (!toolcommands::exportable_id(id) && !written.documents.contains(id))
            refused.insert(id, QStringLiteral("Inkscape cannot export an id with ';' from the whole drawing, and the "
                                              "object has no document of its own: %1")
                                   .arg(reason));
    if (req.fail_missing_images) {
        for (auto it = written.missing_images.cbegin(); it != written.missing_images.cend(); ++it) {
            const QString image =
                QStringLiteral("it links the image %1, which is not there").arg(it->join(QLatin1String(", ")));
            const QString earlier = refused.value(it.key());
            refused.insert(it.key(), earlier.isEmpty() ? image : earlier + QStringLiteral("; ") + image.mid(3));
            // Never up to date: a file an earlier run made with the broken-image mark is no longer wanted.
            if (earlier.isEmpty())
                sources->insert(it.key(), sources->value(it.key()) + QByteArrayLiteral(" refused"));
        }
    }
    return written.documents;
}

namespace {

// Who made a file, as far as the run knows: the program's own answer to the probe, or, in a run
// that did not probe it, the program file's size and time.
QString program_identity(const QString &answer, const QString &path)
{
    if (!answer.isEmpty())
        return answer;
    const QFileInfo program(path);
    return QStringLiteral("%1 %2 %3")
        .arg(program.canonicalFilePath())
        .arg(program.size())
        .arg(program.lastModified().toMSecsSinceEpoch());
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void ExportRun::plan_incremental(RunFolder &made, QHash<QString, QByteArray> sources)
{
    const QString drawing_folder = QFileInfo(req.inputfile).absolutePath();
    QByteArray drawing_digest;
    for (const QString &id : outputs->ids()) {
        if (sources.contains(id))
            continue;
        // Read once for all the objects made from the whole drawing.
        if (drawing_digest.isEmpty())
            drawing_digest = IncrementalPlan::source_digest(file_bytes(req.inputfile), drawing_folder);
        sources.insert(id, IncrementalPlan::object_in_drawing(drawing_digest, id));
    }
    incremental = std::make_unique<IncrementalPlan>(
        *outputs, sources,
        IncrementalPlan::Tools{program_identity(checks.inkscape_answer(), req.inkscape_path),
                               program_identity(checks.ghostscript_answer(), req.ghostscript_path),
                               exportplanner::needs_optipng(req) ? program_identity(
                                   checks.optipng_answer(), toolprobe::optipng_program(req.optipng_path))
                                                                 : QString()});
    // Called from the job's thread; the notice reaches the front end through its queue. Said once,
    // though the run may wait twice.
    auto said = std::make_shared<std::atomic<bool>>(false);
    ExportLog *log = &made.log();
    incremental->when_waiting([this, said, log] {
        if (said->exchange(true))
            return;
        const QString text = QStringLiteral("waiting for another run writing into this folder");
        log->write_line(text);
        emit notice(text);
    });
}

void ExportRun::cancel()
{
    if (!running || !job)
        return;
    job->stop();
}

void ExportRun::wait()
{
    if (!running || !job)
        return;
    job->wait();
    // What the job sent is queued for this thread: deliver it now, the finish last.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

ExportResult ExportRun::run()
{
    ExportResult result;
    const QMetaObject::Connection taken = connect(this, &ExportRun::finished, this,
                                                  [&result](const ExportResult &r) { result = r; });
    start();
    wait();
    disconnect(taken);
    return result;
}

void ExportRun::job_finished(const ExportResult &job_result)
{
    // The job writes its closing lines right after its result: let it end so the log is whole.
    job->wait();
    ExportResult result = job_result;
    folder->log().flush();
    write_depfile(result);
    result.seconds = clock.elapsed_seconds();
    if (!result.failures.isEmpty() && !keep_log(result)) {
        // The log of a failed run must not be lost: the temporary folder stays where the report says.
        result.log_path = folder->log().path();
        folder->keep();
    }
    // The job has ended and its signals have all arrived: nothing refers to it or the folder now.
    job.reset();
    head_start.reset();
    cache.reset();
    incremental.reset();
    folder.reset();
    running = false;
    emit finished(result);
}

void ExportRun::write_depfile(ExportResult &result) const
{
    if (req.depfile.isEmpty() || result.cancelled)
        return;
    // The manifest first: every run writes it, so a build tool may name it as the rule's one output.
    QStringList targets{Manifest::path_in(req.outputdir)};
    targets << result.files << result.kept;
    try {
        depfile::write(req.depfile, targets, depfile::inputs(req.inputfile));
    } catch (const BaseTesviraException &error) {
        result.failures.append({QStringLiteral("Depfile"), QStringLiteral("depfile"), error.text()});
    }
}

bool ExportRun::keep_log(ExportResult &result) const
{
    const QString target = QDir(req.outputdir).filePath(QStringLiteral("tesvira.log"));
    QFile source(folder->log().path());
    if (!source.open(QIODevice::ReadOnly))
        return false;
    try {
        StagedFile copy(target);
        copy.write(source.readAll());
        copy.keep_time_of(folder->log().path());
        copy.commit();
    } catch (const std::exception &) {
        return false;
    }
    result.log_path = target;
    return true;
}
