#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads. It owns the
// run's progress, its failures and its time.

#include "engine/process/childprocesses.h"
#include "engine/request/exportrequest.h"
#include "engine/request/runoutputs.h"
#include "engine/run/exportresult.h"
#include "engine/run/outputledger.h"
#include "engine/run/stagecontext.h"
#include "engine/run/tesviratimer.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

class ExportLog;
class IncrementalPlan;
class RunCache;
class ShellHeadStart;

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // outputs: the run's list, shared with its owner; the job reads the request and the names from
    // it. Only the log is otherwise shared with the caller, who keeps it open until the job has
    // ended. warnings: what the selection found worth saying. documents: the objects that have a
    // document of their own (id -> path, in the temporary folder), rendered from it instead of the
    // whole drawing. incremental, when given, outlives the job: the job compares it with the output
    // folder's manifest first, leaves the outputs it finds up to date as they are, and writes the new
    // manifest last.
    TesviraThread(std::shared_ptr<const RunOutputs> outputs, ExportLog &log, const QStringList &warnings = {},
                  const QHash<QString, QString> &documents = {}, IncrementalPlan *incremental = nullptr,
                  ShellHeadStart *head_start = nullptr, QObject *parent = nullptr);
    // Cancels and waits for a run still going: the job never goes away under its own thread.
    ~TesviraThread() override;

    // Before start(): objects that fail as a whole, with their reasons, before anything of theirs is
    // rendered.
    void refuse(const QHash<QString, QString> &reasons) { context.refused = reasons; }
    // Before start(): the cache folder the job takes files from and puts the files it makes into;
    // it outlives the job.
    void use_cache(RunCache *run_cache);
    // Before start(): what could leave an object's picture empty, named when it comes out so.
    void explain(const QHash<QString, QString> &reasons) { context.causes = reasons; }
    // Before start(): the objects whose blank picture the run has said or refused already; any other
    // that comes out blank is found so once rendered.
    void blank_known(const QSet<QString> &ids) { context.blank_known = ids; }
    // The objects whose PDF and EPS are compared with their picture whatever the request says.
    void check_vectors_of(const QSet<QString> &ids) { context.fragile_vectors = ids; }

    // The progress events the run sends: one per output of the list that has a progress text, each
    // reported once, as made, kept or failed.
    int total() const { return outputs->progress_total(); }

    // QThread::wait(), then a hand-over the thread-checking tools can see: Qt's own wait is a
    // futex they cannot follow, so whatever the caller does next with the log (close it, read it)
    // would show as racing with the job's last lines. Hides QThread::wait on purpose: every caller
    // holding a job gets both.
    bool wait(unsigned long time = ULONG_MAX);

signals:
    // Once per output of the list, made, kept or failed, numbered in the order they finish: the
    // last one's done is the total.
    void export_format_complete(const ExportProgress &progress);
    // Once, at the end: everything the run did.
    void result_ready(const ExportResult &result);

public slots:
    // From any thread: tasks not yet started fail with TesviraCancelException, and the programs
    // running now are ended (SIGTERM, then SIGKILL).
    void stop();

protected:
    void run() override;

private:
    // The objects' stages, on the worker pool.
    void run_object_stages();
    // A whole-run step; its failure is recorded under step and label.
    void run_step(const QString &step, const QString &label, const std::function<void()> &work);
    void write_overview(const QDateTime &started);
    // The stale files reported or deleted, the manifest written.
    void finish_incremental();

    // The next output of the list with progress_text that has not been reported yet.
    void progress(const QString &progress_text, ExportProgress::Outcome outcome);
    void record_made(const QString &path);
    void record_kept(const QString &path);
    QStringList files_made() const;
    QStringList files_kept() const;
    ExportResult result_of_run(double seconds);

    const std::shared_ptr<const RunOutputs> outputs;
    const ExportRequest &request;
    const OutputNames &names;
    const QStringList warnings;
    const int workers;
    ExportLog &log;
    const QHash<QString, QString> documents;
    IncrementalPlan *const incremental;
    ShellHeadStart *const head_start;
    QStringList stale;
    bool pruned = false;
    QString manifest_unwritten;

    std::atomic<bool> cancel{false};
    std::atomic<bool> renderer_closed{false};
    ChildProcesses children;
    StageContext context;
    bool booklet_whole = true;
    TesviraTimer time_counter;

    OutputLedger ledger;

    RunCache *cache = nullptr;

    mutable std::mutex made_mutex;
    QStringList made;
    QStringList kept;
    QStringList from_cache;  // the files of made taken from the cache

    // Held by run() for its whole length; wait() takes it after the thread has ended.
    std::mutex running_mutex;
};
