#include "engine/run/exportrun.h"

#include "engine/documents/objectdocuments.h"
#include "engine/error.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/exportlog.h"
#include "engine/process/toolprobe.h"
#include "engine/render/renderer.h"
#include "engine/render/shellheadstart.h"
#include "engine/request/exportplanner.h"
#include "engine/request/outputnames.h"
#include "engine/run/runfolder.h"
#include "engine/run/tesvirathread.h"
#include "engine/selection/svgparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <future>

namespace {

QString absolute(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The deepest part of path that exists: what decides whether the rest can be created.
QFileInfo existing_ancestor(const QString &path)
{
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info;
}

}  // namespace

ExportRun::ExportRun(const ExportRequest &request, QObject *parent) : QObject(parent), req(request)
{
    qRegisterMetaType<ExportProgress>("ExportProgress");
    qRegisterMetaType<ExportResult>("ExportResult");
    req.inputfile = absolute(req.inputfile);
    req.outputdir = absolute(expand_home(req.outputdir));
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

template <typename Error>
void ExportRun::refuse(Fault fault, const QString &message)
{
    refused = fault;
    throw Error(message);
}

void ExportRun::check_request()
{
    if (req.inputfile.isEmpty())
        refuse<TesviraRequestError>(Fault::NoInput, QStringLiteral("No SVG drawing given"));
    const QFileInfo input(req.inputfile);
    if (!input.exists())
        refuse<TesviraFileNotFoundError>(Fault::InputMissing,
                                         QStringLiteral("SVG file %1 does not exist").arg(req.inputfile));
    if (!input.isFile())
        refuse<TesviraFileNotFoundError>(Fault::InputNotFile,
                                         QStringLiteral("SVG file %1 is not a file").arg(req.inputfile));
    if (req.pattern.isEmpty())
        refuse<TesviraRequestError>(Fault::NoPattern, QStringLiteral("No ID pattern given"));
    if (!req.any_format())
        refuse<TesviraRequestError>(Fault::NoFormat, QStringLiteral("No export format chosen"));
    if (req.outputdir.isEmpty())
        refuse<TesviraRequestError>(Fault::NoOutputFolder, QStringLiteral("No output folder given"));
    const QString problem = OutputNames::template_problem(req.name_template);
    if (!problem.isEmpty())
        refuse<TesviraRequestError>(
            Fault::NameTemplate,
            QStringLiteral("The file names \"%1\" cannot be used: %2").arg(req.name_template, problem));
    if (req.scales.empty())
        refuse<TesviraRequestError>(Fault::NoScale, QStringLiteral("No size given"));
    for (const double scale : req.scales)
        if (!(scale > 0) || !std::isfinite(scale))
            refuse<TesviraRequestError>(Fault::NoScale,
                                        QStringLiteral("The size %1 is not a positive number").arg(scale));
}

void ExportRun::check_output_folder()
{
    const QFileInfo folder(req.outputdir);
    if (folder.exists() && !folder.isDir())
        refuse<TesviraOutputFolderError>(Fault::OutputNotFolder,
                                         QStringLiteral("Output folder %1 is not a folder").arg(req.outputdir));
    const QFileInfo base = existing_ancestor(req.outputdir);
    if (!base.isDir())
        refuse<TesviraOutputFolderError>(Fault::OutputNotUsable,
                                         QStringLiteral("Output folder %1 cannot be created: %2 is not a folder")
                                             .arg(req.outputdir, base.absoluteFilePath()));
    if (!base.isWritable())
        refuse<TesviraOutputFolderError>(Fault::OutputNotUsable,
                                         QStringLiteral("Output folder %1 cannot be written: %2 is not writable")
                                             .arg(req.outputdir, base.absoluteFilePath()));
}

void ExportRun::probe_tools()
{
    struct Tool {
        const char *name;
        QString path;
        bool (*is_it)(const QString &, QString *);
        bool needed;
        QString *answer;
    };
    const Tool tools[] = {
        {"Inkscape", req.inkscape_path, &toolprobe::is_inkscape, true, &inkscape_answer},
        {"Ghostscript", req.ghostscript_path, &toolprobe::is_ghostscript, exportplanner::needs_ghostscript(req),
         &ghostscript_answer},
    };
    // Both at once: a probe mostly waits for the program to start, and Inkscape takes long to.
    std::future<toolprobe::Verdict> later;
    if (tools[1].needed)
        later = std::async(std::launch::async, toolprobe::check, tools[1].path, tools[1].is_it);
    for (const Tool &tool : tools) {
        if (!tool.needed)
            continue;
        const QString name = QLatin1String(tool.name);
        tool_refused = {name, &tool == &tools[1] ? later.get() : toolprobe::check(tool.path, tool.is_it)};
        const QString &detail = tool_refused.verdict.detail;
        switch (tool_refused.verdict.problem) {
        case toolprobe::Problem::None: *tool.answer = tool_refused.verdict.answer; break;
        case toolprobe::Problem::Unset:
            refuse<TesviraToolMissingError>(Fault::Tool,
                                            QStringLiteral("%1 was not found; install it or give its path").arg(name));
        case toolprobe::Problem::NotTheTool:
            refuse<TesviraLaunchError>(Fault::Tool, QStringLiteral("%1 is not %2").arg(tool.path, name));
        case toolprobe::Problem::Missing: refuse<TesviraToolMissingError>(Fault::Tool, detail);
        case toolprobe::Problem::CannotStart: refuse<TesviraLaunchError>(Fault::Tool, detail);
        case toolprobe::Problem::BadAnswer: refuse<TesviraToolExitError>(Fault::Tool, detail);
        }
    }
    tool_refused = ToolFault();
}

void ExportRun::check()
{
    if (checked)
        return;
    // The programs first: without them nothing else matters, and the window has always told of
    // them before anything else.
    if (req.probe_tools)
        probe_tools();
    check_request();
    check_output_folder();
    checked = true;
}

void ExportRun::prepare()
{
    if (prepared)
        return;
    check();

    auto parsed = std::make_unique<SVGParser>(req.inputfile);
    const QStringList ids = parsed->get_objects_by_id(req.pattern);
    selection_warnings = parsed->warnings();
    if (ids.isEmpty()) {
        QString message = QStringLiteral("No object of %1 has an id matching %2").arg(req.inputfile, req.pattern);
        // The pattern may have matched only elements that cannot be exported: say which and why.
        if (!selection_warnings.isEmpty())
            message += QStringLiteral(" (%1)").arg(selection_warnings.join(QLatin1Char(' ')));
        throw TesviraNoMatchError(message);
    }
    // Every file is named before anything is written: a clash refuses the run as a whole.
    auto planned = std::make_shared<RunOutputs>(req, ids, parsed->labels());
    planned->check_clashes();
    object_names.clear();
    for (const QString &id : ids)
        object_names.insert(id, planned->names().name(id));

    outputs = std::move(planned);
    reported_formats = exportplanner::reported_format_names(req);
    folders = exportplanner::plan_totals(req, ids.size()).folders;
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
    if (!given_head_start && head_start_wanted())
        shell = std::make_unique<ShellHeadStart>(req.inkscape_path, made->log(), Renderer::Setup().command_limit_ms);
    create_folders(folders);
    for (const QString &warning : selection_warnings)
        made->log().write_line(warning);

    outputs->use_tempdir(made->path());
    QHash<QString, QByteArray> sources;
    const QHash<QString, QString> documents = write_documents(*made, &sources);
    plan_incremental(std::move(sources));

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
    return Manifest::written_since(req.inputfile, req.outputdir);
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
                       .arg(written.documents.size())
                       .arg(outputs->ids().size()));
    for (const auto &[id, reason] : written.whole_drawing)
        log.write_line(QStringLiteral("%1 is rendered from the whole drawing: %2").arg(ExportLog::quoted(id), reason));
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

void ExportRun::plan_incremental(QHash<QString, QByteArray> sources)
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
        IncrementalPlan::Tools{program_identity(inkscape_answer, req.inkscape_path),
                               program_identity(ghostscript_answer, req.ghostscript_path)});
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
    folder->log().flush();

    ExportResult result = job_result;
    if (!result.failures.isEmpty() && !keep_log(result)) {
        // The log of a failed run must not be lost: the temporary folder stays where the report says.
        result.log_path = folder->log().path();
        folder->keep();
    }
    // The job has ended and its signals have all arrived: nothing refers to it or the folder now.
    job.reset();
    head_start.reset();
    incremental.reset();
    folder.reset();
    running = false;
    emit finished(result);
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
