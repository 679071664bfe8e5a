#pragma once
// One export run from request to result: checks, selection, folders, the temporary folder, the log,
// the job, and the report. Front ends only fill the request and show what the run says.

#include "engine/request/exportrequest.h"
#include "engine/request/runoutputs.h"
#include "engine/run/exportresult.h"
#include "engine/run/requestcheck.h"
#include "engine/run/tesviratimer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

class IncrementalPlan;
class RunCache;
class RunFolder;
class SVGParser;
class ShellHeadStart;
class TesviraThread;

class ExportRun : public QObject
{
    Q_OBJECT

public:
    // The output folder's leading "~" is expanded and both paths are made absolute here.
    explicit ExportRun(const ExportRequest &request, QObject *parent = nullptr);
    // Cancels a run still going and waits for it: no program, temporary folder or thread outlives it.
    ~ExportRun() override;

    // Checks the request, the output folder and the programs the run needs, writing and parsing
    // nothing; the same errors as prepare() but for the selection's, each with its Refusal code
    // (BaseTesviraException::refusal()). Done once per run.
    void check();
    // Which program a Refusal::Tool names and what its probe found.
    const RequestCheck::ToolFault &tool_fault() const { return checks.tool_fault(); }

    // Checks the request, selects the objects and names their files, writing nothing. Throws
    // TesviraRequestError, TesviraFileNotFoundError, TesviraOutputFolderError, TesviraParseError,
    // TesviraPatternError, TesviraNoMatchError, TesviraNameTooLongError, TesviraNameClashError, or a
    // tool error (TesviraToolMissingError, TesviraLaunchError, TesviraToolExitError) when probing is
    // asked for.
    void prepare();
    // Prepares if not done yet, then creates the output folders, the temporary folder and the log and
    // starts the job; returns at once. progress and finished arrive on this object's thread.
    void start();
    // Before start(): a shell its owner keeps loaded across runs, taken instead of one started by
    // this run. Not owned: it must outlive the run, which leaves it loaded if it takes nothing.
    void use_head_start(ShellHeadStart *standby) { given_head_start = standby; }
    // Blocks until the job has ended and finished has been sent (at once when nothing runs).
    void wait();
    // start(), then wait(); for callers without an event loop of their own.
    ExportResult run();
    // From the owner's thread: tasks not started fail as cancelled and running programs are ended.
    void cancel();

    bool is_running() const { return running; }
    const ExportRequest &request() const { return req; }
    const QStringList &objects() const
    {
        static const QStringList none;
        return outputs ? outputs->ids() : none;
    }
    const QStringList &warnings() const { return selection_warnings; }
    // Once prepared: the object's label (its ID when it has none) and the name its files start with.
    QString label_of(const QString &id) const { return outputs ? outputs->labels().value(id, id) : id; }
    QString name_of(const QString &id) const { return object_names.value(id); }
    const QStringList &format_names() const { return reported_formats; }
    int expected_outputs() const { return outputs ? outputs->progress_total() : 0; }
    // Once prepared: every output of the run (null before). Also after prepare() refused the names
    // (TesviraNameClashError, TesviraNameTooLongError): then it names what it would have written.
    std::shared_ptr<const RunOutputs> run_outputs() const { return outputs; }

    // "~" or "~/..." made the user's home; everything else unchanged.
    static QString expand_home(const QString &path);

signals:
    void progress(const ExportProgress &event);
    void finished(const ExportResult &result);
    // Something the user waits for that is no progress: another run holds the output folder's
    // manifest.
    void notice(const QString &text);

private:
    void create_folders(const QStringList &names) const;
    void job_finished(const ExportResult &job_result);
    bool keep_log(ExportResult &result) const;
    // The request's depfile, when it asks for one; a failure to write it is one of the run's.
    void write_depfile(ExportResult &result) const;
    // Whether to start a shell before the job knows what it renders.
    bool head_start_wanted() const;
    QHash<QString, QString> write_documents(RunFolder &made, QHash<QString, QByteArray> *sources);
    // The objects the request has fail before anything of theirs is made, and why.
    QHash<QString, QString> refused;
    // What could leave an object's picture empty, known before rendering (id -> why).
    QHash<QString, QString> causes;
    // Objects whose picture is known to be blank before rendering, said or refused so.
    QSet<QString> blank_said;
    // Objects whose vector files are compared with their picture (ObjectDocuments::Made::fragile_vectors).
    QSet<QString> fragile_vectors;
    // Keys every file of the run; sources: the digests of the objects drawn from a document of their
    // own (write_documents), the others are keyed by the whole drawing.
    void plan_incremental(RunFolder &made, QHash<QString, QByteArray> sources);

    ExportRequest req;
    // Planned by prepare(); keyed by the incremental plan in start(), then shared with the job.
    std::shared_ptr<RunOutputs> outputs;
    QStringList reported_formats;
    QStringList selection_warnings;
    // The selected objects whose picture is blank whatever is rendered, with why (the selection's).
    QHash<QString, QString> blank_objects;
    QHash<QString, QString> object_names;
    QStringList folders;
    TesviraTimer clock;  // from the first check on
    bool checked = false;
    bool prepared = false;
    RequestCheck checks;
    // The drawing as the selection parsed it, kept until start() has written each object's document.
    std::unique_ptr<SVGParser> parser;
    bool running = false;

    // Both live from start() until the run's finish has been sent; the job goes first, since it
    // writes into the folder's log.
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<IncrementalPlan> incremental;  // lives as long as the job, which reads it
    std::unique_ptr<RunCache> cache;               // likewise; none without a cache folder
    std::unique_ptr<ShellHeadStart> head_start;    // likewise
    ShellHeadStart *given_head_start = nullptr;
    std::unique_ptr<TesviraThread> job;
};
