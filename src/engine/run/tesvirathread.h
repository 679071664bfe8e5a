#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads.

#include "engine/process/childprocesses.h"
#include "engine/request/exportplan.h"
#include "engine/request/exportrequest.h"
#include "engine/run/exportresult.h"
#include "engine/run/timer.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <climits>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ExportLog;
class GhostscriptBatch;
class Renderer;
class WorkerPool;

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // Takes a snapshot of the request and of the plan; only the log is shared with the caller, who
    // keeps it open until the job has ended.
    TesviraThread(const ExportRequest &request, const TesviraExportPlan &plan, const QString &tempdir,
                  ExportLog &log, QObject *parent = nullptr);
    // Cancels and waits for a run still going: the job never goes away under its own thread.
    ~TesviraThread() override;

    // Every file made, in the order they were made; complete once the thread has ended.
    QStringList files_made() const;

    // QThread::wait(), then a hand-over the thread-checking tools can see: Qt's own wait is a
    // futex they cannot follow, so whatever the caller does next with the log (close it, read it)
    // would show as racing with the job's last lines. Hides QThread::wait on purpose: every caller
    // holding a job gets both.
    bool wait(unsigned long time = ULONG_MAX);

signals:
    void export_format_complete(const QString &progress_text);
    void export_finished(const ExportFailureList &failures, const QString &elapsed);

public slots:
    // From any thread: tasks not yet started fail with TesviraCancelException, and the programs
    // running now are ended (SIGTERM, then SIGKILL).
    void stop();

protected:
    void run() override;

private:
    enum class Stage { Raster, Pdf, Eps, Svg };

    struct TaskOutcome {
        QString id;
        QString result;
        QString error;
        QString reason;  // for the failure records: the error, or "cancelled"
        bool failed = false;
        bool page_added = false;  // the PDF task put its page on the booklet's page list
        // The raster task's formats that failed once its PNG was rendered; the others were made.
        ExportFailureList format_failures;
    };

    // Returns the IDs whose task succeeded, in the order of ids_to_process.
    QStringList run_stage(WorkerPool &pool, Stage stage);
    TaskOutcome run_task(Stage stage, const QString &id);
    // The error text and the failure reason of a failed task.
    QPair<QString, QString> describe_failure(std::exception_ptr error) const;
    ExportFailureList failure_records(Stage stage, const TaskOutcome &outcome) const;
    // The output a failure label of id stands for, as the user knows it: its file, or its page in
    // the booklet.
    QString output_named(const QString &label, const QString &id) const;
    // reason, told with the output the user asked for in place of the run's temporary file, which
    // is gone when the reasons are read.
    QString reason_for(const QString &label, const QString &id, const QString &reason) const;
    // Emits the progress text and records path as made.
    void output_made(const QString &progress_text, const QString &path);
    void record_made(const QString &path);

    // The per-object tasks; each returns the result text written to the log.
    // Fails as a whole only when its PNG cannot be rendered; a format that fails after that is
    // listed in format_failures while the others are still made.
    QString execute_task_png(const QString &id, ExportFailureList *format_failures);
    QString execute_task_pdf(const QString &id, bool *page_added = nullptr);
    QString execute_task_eps(const QString &id);
    QString execute_task_svg(const QString &id);
    // The CMYK conversions of the objects whose PDF was rendered, run after the PDF stage in groups,
    // so that one Ghostscript run converts a group (GhostscriptBatch).
    struct CmykOutcome {
        QString id;
        QString result;
        QStringList errors;
        ExportFailureList failures;
    };
    void run_cmyk_stage(WorkerPool &pool, const QStringList &rendered);
    QList<CmykOutcome> execute_task_cmyk(const QStringList &ids, const QSet<QString> &with_page);
    // The whole-run steps, on the job thread after the pool has closed.
    void execute_task_booklet();
    void execute_task_zip();

    // Runs the program command(staged path) gives, which must write a file of type ("png", "pdf",
    // "eps", "svg") in place of target; the file takes target's name only when the program exited
    // with 0 and the file is whole. An earlier target stays as it was otherwise.
    void make_with_tool(const QString &type, const QString &target,
                        const std::function<QStringList(const QString &)> &command);
    void render(const QString &type, const QString &id, const QString &target) const;

    QString raster_label() const;
    QString rendered_png(const QString &id) const;
    QString booklet_path() const;
    // Inkscape's PDF of id and its CMYK page, both in the temporary folder, in a folder named by the
    // ID's place in the run: two IDs can share a stem, and their pages must not replace each other.
    QString pdf_source(const QString &id) const;
    QString cmyk_page(const QString &id) const;
    QString rendered_eps(const QString &id) const;  // Inkscape's EPS, the source of the CMYK EPS
    QString output_path(const QString &folder, const QString &file_name) const;
    bool in_cmyk() const { return colourspace == ColourSpace::CMYK; }
    // Held for a whole task: tasks of IDs with one stem write the same files.
    std::unique_lock<std::mutex> lock_stem(const QString &stem);
    // name orders the page in the booklet: the name the page would have as a file of its own.
    void add_booklet_page(const QString &name, const QString &page);

    // Snapshot taken at construction.
    const QString inkscape;
    const QString gs_binary;
    const ColourSpace colourspace;
    const QString outputdir;
    const int dpi;
    const int quality;
    const QString inputfile;
    const QString pattern;
    const bool with_png;
    const bool with_jpg;
    const bool with_webp;
    const bool with_svg;
    const bool with_eps;
    const bool with_pdf;
    const bool with_booklet;
    const bool with_zip;
    const int num_threads;
    const QStringList ids_to_process;
    QHash<QString, int> place_of;  // in ids_to_process; filled at construction, read only after
    const bool use_bitmapPNG;
    const bool eps_useCMYK;
    const QString tempdir;
    const RenderMode render_mode;
    const QString pdf_dir;
    const QString cmyk_pagedir;
    ExportLog &log;

    // Run state.
    std::atomic<bool> cancel{false};
    ChildProcesses children;
    // Inkscape for the per-object tasks, for the time the stages run.
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<GhostscriptBatch> ghostscript;
    ExportFailureList id_not_processed;
    TesviraTimer time_counter;

    struct BookletPage {
        QString name;
        QString path;
    };
    std::mutex pages_mutex;
    QList<BookletPage> booklet_pages;

    mutable std::mutex made_mutex;
    QStringList made;

    // Held by run() for its whole length; wait() takes it after the thread has ended.
    std::mutex running_mutex;

    std::mutex stem_locks_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> stem_locks;
};
