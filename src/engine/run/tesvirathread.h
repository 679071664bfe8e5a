#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads. It owns the
// run's progress, its failures and its time.

#include "engine/process/childprocesses.h"
#include "engine/request/exportplan.h"
#include "engine/request/exportrequest.h"
#include "engine/request/outputnames.h"
#include "engine/run/exportresult.h"
#include "engine/run/exporttasks.h"
#include "engine/run/tesviratimer.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <climits>
#include <mutex>

class ExportLog;
class IncrementalPlan;
class ShellHeadStart;
class WorkerPool;

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // Takes a snapshot of the request and of the plan; only the log is shared with the caller, who
    // keeps it open until the job has ended. documents: the objects that have a document of their
    // own (id -> path, in tempdir), rendered from it instead of the whole drawing. incremental, when
    // given, outlives the job: the job compares it with the output folder's manifest first, leaves
    // the outputs it finds up to date as they are, and writes the new manifest last.
    TesviraThread(const ExportRequest &request, const TesviraExportPlan &plan, const QString &tempdir, ExportLog &log,
                  const QHash<QString, QString> &documents = {}, IncrementalPlan *incremental = nullptr,
                  ShellHeadStart *head_start = nullptr, QObject *parent = nullptr);
    // Cancels and waits for a run still going: the job never goes away under its own thread.
    ~TesviraThread() override;

    // The progress texts the run sends, one per finished output.
    int total() const { return progress_total; }
    // Every file made, in the order they were made; complete once the thread has ended.
    QStringList files_made() const;
    // Every output found up to date and left as it was; complete once the thread has ended.
    QStringList files_kept() const;
    // Once the thread has ended: the files of objects no longer selected, and whether they were
    // deleted (the request's prune); those that could not be are failures.
    const QStringList &stale_files() const { return stale; }
    bool stale_pruned() const { return pruned; }
    // Why the new manifest could not be written; empty when it was.
    const QString &manifest_problem() const { return manifest_unwritten; }

    // QThread::wait(), then a hand-over the thread-checking tools can see: Qt's own wait is a
    // futex they cannot follow, so whatever the caller does next with the log (close it, read it)
    // would show as racing with the job's last lines. Hides QThread::wait on purpose: every caller
    // holding a job gets both.
    bool wait(unsigned long time = ULONG_MAX);

signals:
    // Once per finished output, numbered in the order they finish.
    void export_format_complete(const ExportProgress &progress);
    void export_finished(const ExportFailureList &failures, double seconds);

public slots:
    // From any thread: tasks not yet started fail with TesviraCancelException, and the programs
    // running now are ended (SIGTERM, then SIGKILL).
    void stop();

protected:
    void run() override;

private:
    struct TaskOutcome {
        QString id;
        QString result;
        QString error;
        QString reason;  // for the failure records: the error, or "cancelled"
        bool failed = false;
        bool page_added = false;  // the PDF task put its page on the booklet's page list
        bool kept = false;        // the task found its outputs up to date and made nothing
        // The raster task's formats that failed once its PNG was rendered; the others were made.
        ExportFailureList format_failures;
    };

    // Runs the per-object tasks of stage; returns the IDs whose task succeeded, in the run's order,
    // less those that found their outputs up to date, which go to kept when it is given.
    QStringList run_stage(WorkerPool &pool, Stage stage, QStringList *kept = nullptr);
    TaskOutcome run_task(Stage stage, const QString &id);
    // The CMYK conversions of the objects whose PDF was rendered, in groups.
    void run_cmyk_stage(WorkerPool &pool, const QStringList &rendered, const QStringList &kept);
    // A PNG of every object for the overview page, in a run that renders none.
    void run_overview_pictures(WorkerPool &pool);
    // A whole-run step; its failure is recorded under step and label.
    void run_step(const QString &step, const QString &label, const std::function<void()> &work);
    // The stale files reported or deleted, the manifest written.
    void finish_incremental();
    ExportFailureList failure_records(Stage stage, const TaskOutcome &outcome) const;

    void progress(const QString &progress_text);
    void record_made(const QString &path);
    void record_kept(const QString &path);

    const ExportRequest request;
    const TesviraExportPlan plan;
    const int workers;
    const int progress_total;
    ExportLog &log;
    const OutputNames names;
    const QHash<QString, QString> documents;
    IncrementalPlan *const incremental;
    ShellHeadStart *const head_start;
    QStringList stale;
    bool pruned = false;
    QString manifest_unwritten;

    std::atomic<bool> cancel{false};
    std::atomic<bool> renderer_closed{false};
    ChildProcesses children;
    ExportTasks tasks;
    ExportFailureList id_not_processed;
    TesviraTimer time_counter;

    std::mutex progress_mutex;
    int done = 0;

    mutable std::mutex made_mutex;
    QStringList made;
    QStringList kept;

    // Held by run() for its whole length; wait() takes it after the thread has ended.
    std::mutex running_mutex;
};
