#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads.

#include "engine/console.h"
#include "engine/exportplan.h"
#include "engine/timer.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// (object ID or step name, format label)
using TesviraFailure = QPair<QString, QString>;
using TesviraFailureList = QList<TesviraFailure>;
Q_DECLARE_METATYPE(TesviraFailureList)

class WorkerPool;

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // Takes a snapshot of the options and of the plan; nothing is shared with the caller afterwards.
    TesviraThread(const TesviraOptions &options, const TesviraExportPlan &plan, const QString &tempdir,
                  QObject *parent = nullptr);
    // Cancels and waits for a run still going: the job never goes away under its own thread.
    ~TesviraThread() override;

signals:
    void export_format_complete(const QString &progress_text);
    void export_finished(const TesviraFailureList &failures, const QString &elapsed);

public slots:
    // Called on the user-interface thread: tasks not yet started fail with TesviraCancelException.
    void stop();

protected:
    void run() override;

private:
    enum class Stage { Raster, Pdf, Eps, Svg };

    struct TaskOutcome {
        QString id;
        QString result;
        QString error;
        bool failed = false;
        bool page_added = false;  // the PDF task put its page on the booklet's page list
    };

    void run_stage(WorkerPool &pool, Stage stage);
    TaskOutcome run_task(Stage stage, const QString &id);
    TesviraFailureList failure_records(Stage stage, const TaskOutcome &outcome) const;

    // The per-object tasks; each returns the result text written to the log.
    QString execute_task_png(const QString &id);
    QString execute_task_pdf(const QString &id, bool *page_added = nullptr);
    QString execute_task_eps(const QString &id);
    QString execute_task_svg(const QString &id);
    // The whole-run steps, on the job thread after the pool has closed.
    void execute_task_booklet();
    void execute_task_zip();

    // Runs an outside program (program first) with both output channels in the export log; returns
    // its exit status.
    int process_call(const QStringList &args) const;
    // Runs a program that must write target, removing any earlier target first, and fails unless it
    // exits with 0 and leaves target non-empty.
    void make_with_tool(const QStringList &args, const QString &target) const;
    void render(const QString &type, const QString &id, const QString &target) const;

    QString raster_label() const;
    QString output_path(const QString &folder, const QString &file_name) const;
    bool in_cmyk() const { return colorspace == QLatin1String("CMYK"); }
    // Held for a whole task: tasks of IDs with one stem write the same files.
    std::unique_lock<std::mutex> lock_stem(const QString &stem);
    void add_booklet_page(const QString &page);

    // Snapshot taken at construction.
    const QString inkscape;
    const QString gs_binary;
    const QString colorspace;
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
    // CMYK pages live apart from Inkscape's PDFs: "{stem}-cmyk.pdf" of one ID would otherwise be the
    // Inkscape PDF of an ID named "{stem}-cmyk".
    const QString cmyk_pagedir;

    // Run state.
    std::atomic<bool> cancel{false};
    TesviraFailureList id_not_processed;
    TesviraTimer time_counter;

    std::mutex pages_mutex;
    QStringList booklet_pages;

    std::mutex stem_locks_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> stem_locks;
};
