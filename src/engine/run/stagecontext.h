#pragma once
// What every stage of a run shares: the run's outputs and names, the log, the children, the cancel
// flag, the renderers and Ghostscript, the incremental plan, the booklet's pages as they are made,
// and the hooks that tell the job what became of each output.

#include "engine/request/runoutputs.h"
#include "engine/run/exportresult.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ChildProcesses;
class PdfxFile;
class ExportLog;
class GhostscriptBatch;
class IncrementalPlan;
class Renderer;
class RunCache;
class ShellHeadStart;

class StageContext
{
public:
    // What the stages tell the job: a progress text and how its output ended, a file made, and a
    // file already up to date and left as it was (which counts its progress text all the same).
    struct Hooks {
        std::function<void(const QString &progress_text, ExportProgress::Outcome outcome)> progress;
        std::function<void(const QString &path)> made;
        std::function<void(const QString &path)> kept;
    };

    // incremental: which outputs are up to date and are left as they are; none without it.
    StageContext(const RunOutputs &outputs, ExportLog &log, ChildProcesses &children, const std::atomic<bool> &cancel,
                 Hooks hooks, const IncrementalPlan *incremental = nullptr);
    ~StageContext();

    // The programs for the per-object tasks of a run of up to workers tasks at once; closed again
    // once no task runs. documents: the objects rendered from a document of their own (id -> path);
    // head_start: a shell for them already starting, if any.
    void open(int workers, const QHash<QString, QString> &documents = {}, ShellHeadStart *head_start = nullptr);
    void close();
    int workers() const { return worker_count; }

    void output_made(const QString &progress_text, const QString &path) const;
    void output_kept(const QString &progress_text, const QString &path) const;
    // Up to date in the output folder, or taken from the cache: either way not to be made.
    bool up_to_date(const QString &path) const;
    bool booklet_wanted() const;
    // The booklet is made and id's page is not one the last booklet gives.
    bool page_wanted(const QString &id) const;

    // Renders id as type into target; dpi: the resolution of a raster file, 0 for the request's own.
    void render(const QString &type, const QString &id, const QString &target, int dpi = 0) const;
    // Runs the program command(staged path) gives, which must write a file of type in place of
    // target; the file takes target's name only when the program exited with 0 and the file is whole.
    void make_with_tool(const QString &type, const QString &target,
                        const std::function<QStringList(const QString &)> &command) const;
    GhostscriptBatch &ghostscript() const { return *converter; }
    // Renders id as a PNG of exactly width x height pixels into target, as render() does.
    void render_pixels(const QString &id, const QString &target, int width, int height) const;
    // The size in pixels of id at the run's resolution: from its rendered PNG, rendered here when
    // the run has not rendered it yet.
    void natural_size(const QString &id, int *width, int *height) const;
    // The PNG at source into target whole: recompressed with the same pixels when the run optimises,
    // else copied.
    void place_png(const QString &source, const QString &target) const;

    // Held for a whole task: tasks of IDs with one file stem write the same files.
    std::unique_lock<std::mutex> lock_stem(const QString &id);

    struct BookletPage {
        QString id;
        QString name;  // what orders it in the booklet
        QString path;
    };
    void add_booklet_page(const QString &id, const QString &page);
    QList<BookletPage> booklet_pages() const;

    // What makes the run's print-ready files, built on first use; null when the run makes none.
    // TesviraRequestError when the output profile can no longer be read.
    const PdfxFile *print_ready() const;
    // The title of id's print-ready file: its label, else its ID.
    QString title_of(const QString &id) const;
    // Makes id's print-ready page at page from Inkscape's PDF at source and checks it, recording the
    // preflight under target, the file it becomes. TesviraOutputError with the preflight's findings
    // when it fails.
    void make_print_ready(const QString &id, const QString &source, const QString &page, const QString &target);
    // Checks the print-ready file at path, recording the result; the same error when it fails.
    void preflight(const QString &path, const QString &recorded_as);

    // The preflight of the print-ready file at path (final name) and what it found; from any task.
    void add_preflight(const QString &path, const QStringList &problems);
    QList<PreflightResult> preflights() const;

    // The error text and the failure reason of a failed task.
    QPair<QString, QString> describe_failure(std::exception_ptr error) const;

    const RunOutputs &outputs;
    const ExportRequest &request;
    const OutputNames &names;
    ExportLog &log;
    ChildProcesses &children;
    const std::atomic<bool> &cancel;
    const Hooks hooks;
    const IncrementalPlan *const incremental;
    // The run's failures. Only the job's own thread adds to them, as it collects the tasks' outcomes.
    ExportFailureList failures;
    // Objects that fail as a whole before anything of theirs is rendered (id -> why); set before
    // the stages run, read by every task.
    QHash<QString, QString> refused;
    // The run's cache, if it has one: a file taken from it is left be as a file up to date is, a
    // booklet page taken from it is no page the stages make, a page made is put there.
    RunCache *cache = nullptr;
    // What the run knows in advance could leave an object's picture empty (id -> why: a font this
    // machine lacks); set before the stages run, read by every task.
    QHash<QString, QString> causes;

    // Objects whose blank picture the run has said or refused already; set before the stages run.
    QSet<QString> blank_known;
    // What the stages found worth saying while they ran (a picture that came out blank), in the
    // order found; from any task.
    void warn(const QString &text) const;
    QStringList warnings() const;

    // Objects whose PDF and EPS Inkscape is known to get wrong: they are compared with the object's
    // picture as every one is with ExportRequest::verify_vectors. Set before the stages run.
    QSet<QString> fragile_vectors;

private:
    // Why Inkscape drew nothing for id at dpi, as far as the run can tell; empty when it cannot.
    QString why_nothing_drawn(const QString &id, int dpi) const;
    // The refusal of id, whether set before the stages or found blank since; empty when none.
    QString refusal_of(const QString &id) const;
    // Once per object, the first PNG rendered of it, or its PDF in a run that renders no PNG of it:
    // a picture with no visible pixel, a PDF that paints nothing, is said as a warning, or, when
    // blank pictures fail, refuses the object from here on (TesviraOutputError).
    void check_blank(const QString &id, const QString &type, const QString &file) const;
    // Throws TesviraOutputError naming file (shown as shown_as) and the picture when the PDF or EPS
    // at file does not show what id's picture shows.
    void check_picture(const QString &type, const QString &id, const QString &file, const QString &shown_as) const;

    int worker_count = 1;
    QHash<QString, QString> documents;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<GhostscriptBatch> converter;

    mutable std::mutex blank_mutex;
    mutable QSet<QString> blank_checked;      // under blank_mutex
    mutable QHash<QString, QString> blanked;  // under blank_mutex: refused once found blank
    mutable QStringList found;                // under blank_mutex: the stages' warnings

    mutable std::mutex pages_mutex;
    QList<BookletPage> pages;
    QList<PreflightResult> checked;  // under pages_mutex
    mutable std::mutex print_mutex;
    mutable std::unique_ptr<PdfxFile> print;

    std::mutex stem_locks_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> stem_locks;
};
