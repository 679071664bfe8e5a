#pragma once
// The work of a run's stages: each task makes one object's files of one stage (or, for the CMYK
// stage, a group's), and the whole-run steps make the booklet and the archives. The job decides what
// runs when; the tasks decide how a file is made.

#include "engine/request/exportrequest.h"
#include "engine/request/outputnames.h"
#include "engine/run/exportresult.h"
#include "engine/run/overviewpage.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ChildProcesses;
class ShellHeadStart;
class ExportLog;
class GhostscriptBatch;
class IncrementalPlan;
class Renderer;

class ExportTasks
{
public:
    // What the tasks tell the job: a progress text, a file made, and a file already up to date and
    // left as it was (which counts its progress text all the same).
    struct Hooks {
        std::function<void(const QString &progress_text, ExportProgress::Outcome outcome)> progress;
        std::function<void(const QString &path)> made;
        std::function<void(const QString &path)> kept;
    };

    // incremental: which outputs are up to date and are left as they are; none without it.
    ExportTasks(const ExportRequest &request, const OutputNames &names, ExportLog &log, ChildProcesses &children,
                const std::atomic<bool> &cancel, Hooks hooks, const IncrementalPlan *incremental = nullptr);
    ~ExportTasks();

    // The programs for the per-object tasks of a run of up to workers tasks at once; closed again
    // once no task runs. documents: the objects rendered from a document of their own (id -> path);
    // head_start: a shell for them already starting, if any.
    void open(int workers, const QHash<QString, QString> &documents = {}, ShellHeadStart *head_start = nullptr);
    void close();

    // Fails as a whole only when its PNG cannot be rendered; a format that fails after that is listed
    // in format_failures while the others are still made. Returns the result text for the log.
    QString raster(const QString &id, ExportFailureList *format_failures);
    // Inkscape's PDF of id; in RGB also the PDF output and the booklet page. Nothing is rendered
    // when no output needs it (kept is then set): the PDF output is up to date, and stands for the
    // object's page when the booklet needs that page.
    QString pdf(const QString &id, bool *page_added, bool *kept);
    // A file Inkscape writes straight into its place: the RGB EPS, the plain SVG.
    QString straight(Format format, const QString &id);

    // The CMYK conversions of a group of objects, so that one Ghostscript run converts the group:
    // the pages of those in with_page (whose PDF was rendered), and every object's EPS when EPS is
    // chosen. Those in kept_pages had their PDF left as it was: it is their page.
    struct CmykOutcome {
        QString id;
        QString result;
        QStringList errors;
        ExportFailureList failures;
    };
    QList<CmykOutcome> cmyk(const QStringList &ids, const QSet<QString> &with_page,
                            const QSet<QString> &kept_pages = {});

    // The whole-run steps, once the stages have ended. The booklet takes what it can of the last
    // booklet's pages and makes the others; without a page of the last booklet, it is merged from
    // every page alone.
    void booklet();
    // false once the booklet was made without the page of an object whose page failed.
    bool booklet_whole() const { return booklet_complete; }
    // made: every file made so far; failures: the run's, to which the archives' own are added.
    void archives(const QStringList &made, const QStringList &ids, ExportFailureList &failures);

    // A PNG of id for the overview page, at the run's resolution, in a run that renders none.
    QString overview_picture(const QString &id);
    // The overview page, written whole.
    void overview(const RunOutputs &outputs, const OverviewPage::Run &run);

    // The raster task's label for a failure of all its formats: "png+jpg+webp".
    QString raster_label() const;
    // The error text and the failure reason of a failed task.
    QPair<QString, QString> describe_failure(std::exception_ptr error) const;

private:
    void output_made(const QString &progress_text, const QString &path);
    void output_kept(const QString &progress_text, const QString &path);
    bool up_to_date(const QString &path) const;
    bool booklet_wanted() const;
    bool page_wanted(const QString &id) const;
    // Ghostscript's booklet of pages at target.
    void merge_pages(const QStringList &pages, const QString &target);
    // Runs the program command(staged path) gives, which must write a file of type in place of
    // target; the file takes target's name only when the program exited with 0 and the file is whole.
    void make_with_tool(const QString &type, const QString &target,
                        const std::function<QStringList(const QString &)> &command);
    // dpi: the resolution of a raster file; 0 for the request's own.
    void render(const QString &type, const QString &id, const QString &target, int dpi = 0) const;
    // The raster files of id at one scale.
    QString raster_at(const QString &id, double scale, ExportFailureList *format_failures);
    // Held for a whole task: tasks of IDs with one stem write the same files.
    std::unique_lock<std::mutex> lock_stem(const QString &stem);
    void add_booklet_page(const QString &id, const QString &page);

    const ExportRequest &request;
    const OutputNames &names;
    ExportLog &log;
    ChildProcesses &children;
    const std::atomic<bool> &cancel;
    const Hooks hooks;
    const IncrementalPlan *const incremental;

    std::unique_ptr<Renderer> renderer;
    std::map<int, std::unique_ptr<Renderer>> sized;  // by resolution, for the scales not at the request's
    std::unique_ptr<GhostscriptBatch> ghostscript;

    struct BookletPage {
        QString id;
        QString name;
        QString path;
    };
    std::mutex pages_mutex;
    QList<BookletPage> booklet_pages;
    bool booklet_complete = true;

    std::mutex stem_locks_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> stem_locks;
};
