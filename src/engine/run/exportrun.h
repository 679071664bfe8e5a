#pragma once
// One export run from request to result: checks, selection, folders, the temporary folder, the log,
// the job, and the report. Front ends only fill the request and show what the run says.

#include "engine/request/exportplan.h"
#include "engine/request/exportrequest.h"
#include "engine/run/exportresult.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>

class RunFolder;
class TesviraThread;

class ExportRun : public QObject
{
    Q_OBJECT

public:
    // The output folder's leading "~" is expanded and both paths are made absolute here.
    explicit ExportRun(const ExportRequest &request, QObject *parent = nullptr);
    // Cancels a run still going and waits for it: no program, temporary folder or thread outlives it.
    ~ExportRun() override;

    // Checks the request and selects the objects, writing nothing. Throws TesviraRequestError,
    // TesviraFileNotFoundError, TesviraOutputFolderError, TesviraParseError, TesviraPatternError,
    // TesviraNoMatchError, or a tool error (TesviraToolMissingError, TesviraLaunchError,
    // TesviraToolExitError) when probing is asked for.
    void prepare();
    // Prepares if not done yet, then creates the output folders, the temporary folder and the log and
    // starts the job; returns at once. progress and finished arrive on this object's thread.
    void start();
    // Blocks until the job has ended and finished has been sent (at once when nothing runs).
    void wait();
    // start(), then wait(); for callers without an event loop of their own.
    ExportResult run();
    // From the owner's thread: tasks not started fail as cancelled and running programs are ended.
    void cancel();

    bool is_running() const { return running; }
    const ExportRequest &request() const { return req; }
    const QStringList &objects() const { return plan.ids_to_process; }
    const QStringList &warnings() const { return selection_warnings; }
    const QStringList &format_names() const { return plan.export_formats; }
    int expected_outputs() const { return plan.process_to_finished; }

    // "~" or "~/..." made the user's home; everything else unchanged.
    static QString expand_home(const QString &path);

signals:
    void progress(const ExportProgress &event);
    void finished(const ExportResult &result);

private:
    void check_request() const;
    void check_output_folder() const;
    void probe_tools() const;
    void create_folders(const QStringList &names) const;
    void job_output(const QString &progress_text);
    void job_finished(const ExportFailureList &failures, const QString &elapsed);
    bool keep_log(ExportResult &result) const;

    ExportRequest req;
    TesviraExportPlan plan;
    QStringList selection_warnings;
    QStringList folders;
    bool prepared = false;
    bool running = false;
    bool cancelled = false;
    int done = 0;

    // Both live from start() until the run's finish has been sent; the job goes first, since it
    // writes into the folder's log.
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<TesviraThread> job;
    QElapsedTimer clock;
};
