#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads.

#include "engine/childprocesses.h"
#include "engine/exportplan.h"
#include "engine/exportrequest.h"
#include "engine/exportresult.h"
#include "engine/timer.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ExportLog;
class Renderer;
class WorkerPool;

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // Takes a snapshot of the request and of the plan; only the log is shared with the caller, who
    // keeps it open until the job has ended.
    TesviraThread(const ExportRequest &request, const TesviraExportPlan &plan, const QString &tempdir,
                  const ExportLog &log, QObject *parent = nullptr);
    // Cancels and waits for a run still going: the job never goes away under its own thread.
    ~TesviraThread() override;

    // Every file made, in the order they were made; complete once the thread has ended.
    QStringList files_made() const;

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
    };

    void run_stage(WorkerPool &pool, Stage stage);
    TaskOutcome run_task(Stage stage, const QString &id);
    ExportFailureList failure_records(Stage stage, const TaskOutcome &outcome) const;
    // Emits the progress text and records path as made.
    void output_made(const QString &progress_text, const QString &path);
    void record_made(const QString &path);

    // The per-object tasks; each returns the result text written to the log.
    QString execute_task_png(const QString &id);
    QString execute_task_pdf(const QString &id, bool *page_added = nullptr);
    QString execute_task_eps(const QString &id);
    QString execute_task_svg(const QString &id);
    // The whole-run steps, on the job thread after the pool has closed.
    void execute_task_booklet();
    void execute_task_zip();

    // Runs the program command(staged path) gives, which must write a file of type ("png", "pdf",
    // "eps", "svg") in place of target; the file takes target's name only when the program exited
    // with 0 and the file is whole. An earlier target stays as it was otherwise.
    void make_with_tool(const QString &type, const QString &target,
                        const std::function<QStringList(const QString &)> &command) const;
    void render(const QString &type, const QString &id, const QString &target) const;

    QString raster_label() const;
    QString output_path(const QString &folder, const QString &file_name) const;
    bool in_cmyk() const { return colourspace == ColourSpace::CMYK; }
    // Held for a whole task: tasks of IDs with one stem write the same files.
    std::unique_lock<std::mutex> lock_stem(const QString &stem);
    void add_booklet_page(const QString &page);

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
    const bool use_bitmapPNG;
    const bool eps_useCMYK;
    const QString tempdir;
    const RenderMode render_mode;
    // CMYK pages live apart from Inkscape's PDFs: "{stem}-cmyk.pdf" of one ID would otherwise be the
    // Inkscape PDF of an ID named "{stem}-cmyk".
    const QString cmyk_pagedir;
    const ExportLog &log;

    // Run state.
    std::atomic<bool> cancel{false};
    ChildProcesses children;
    // Inkscape for the per-object tasks, for the time the stages run.
    std::unique_ptr<Renderer> renderer;
    ExportFailureList id_not_processed;
    TesviraTimer time_counter;

    std::mutex pages_mutex;
    QStringList booklet_pages;

    mutable std::mutex made_mutex;
    QStringList made;

    std::mutex stem_locks_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> stem_locks;
};
