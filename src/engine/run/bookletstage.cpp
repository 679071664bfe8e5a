#include "engine/run/bookletstage.h"

#include "engine/error.h"
#include "engine/files/bookletpages.h"
#include "engine/files/pdfxfile.h"
#include "engine/files/sorter.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/exportlog.h"
#include "engine/render/toolcommands.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

void BookletStage::run()
{
    if (context.cancel)
        throw TesviraCancelException(QStringLiteral("booklet"), QStringLiteral("Converting all objects to booklet"));
    const QString target = context.names.booklet();
    const QString progress = context.names.progress_text(Format::Booklet, QString());
    if (!context.booklet_wanted()) {
        context.output_kept(progress, target);
        return;
    }
    if (context.incremental) {
        splice(target);
        return;
    }
    QList<StageContext::BookletPage> pages = context.booklet_pages();
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto &a, const auto &b) { return natural_compare(a.name, b.name) < 0; });
    QStringList paths;
    for (const StageContext::BookletPage &page : pages)
        paths << page.path;
    merge(paths, target);
    context.output_made(progress, target);
}

void BookletStage::splice(const QString &target)
{
    // The plan's order is the natural one too, and it holds among pages of one name as well.
    QHash<QString, QString> made_page;  // by ID
    for (const StageContext::BookletPage &page : context.booklet_pages())
        made_page.insert(page.id, page.path);
    QStringList fresh;    // the pages made in this run, in the booklet's order
    QList<int> order;     // for each page, the last booklet's page or -1 for the next fresh one
    QStringList missing;  // pages that failed: their objects' failures say why
    int reused = 0;
    for (const IncrementalPlan::BookletPage &page : context.incremental->booklet_pages()) {
        if (page.old_page >= 0) {
            order << page.old_page;
            ++reused;
        } else if (made_page.contains(page.object)) {
            order << -1;
            fresh << made_page.value(page.object);
        } else {
            missing << page.object;
        }
    }
    const QString progress = context.names.progress_text(Format::Booklet, QString());
    if (reused == 0) {
        merge(fresh, target);
        complete = missing.isEmpty();
        context.output_made(progress, target);
        return;
    }
    // Pieced together from the last booklet, the booklet is whole or not made: the last one then
    // stays as the manifest records it, and the next run tries again.
    if (!missing.isEmpty())
        throw TesviraOutputError(QStringLiteral("The booklet %1 is not made: the page of %2 is missing")
                                     .arg(target, missing.join(QStringLiteral(", "))));
    QString fresh_pages;
    if (!fresh.isEmpty()) {
        fresh_pages = context.names.booklet_new_pages();
        QDir().mkpath(QFileInfo(fresh_pages).path());
        merge(fresh, fresh_pages);
    }
    context.log.write_line(QStringLiteral("The booklet keeps %1 pages of the last one and takes %2 new ones")
                               .arg(reused)
                               .arg(fresh.size()));
    if (context.print_ready()) {
        // Pieced together, the booklet is identified anew and checked before it takes its name.
        const QString pieced = print_staging();
        bookletpages::assemble(target, fresh_pages, order, pieced);
        context.print_ready()->identify_file(pieced, print_title());
        context.preflight(pieced, target);
        StagedFile::copy(pieced, target);
    } else {
        bookletpages::assemble(target, fresh_pages, order, target);
    }
    context.output_made(progress, target);
}

void BookletStage::merge(const QStringList &pages, const QString &target) const
{
    if (pages.isEmpty())
        throw TesviraOutputError(QStringLiteral("No page for the booklet %1").arg(target));
    if (const PdfxFile *print = context.print_ready()) {
        // Joined page by page, each keeping its boxes; Ghostscript would draw every page anew.
        if (target != context.names.booklet()) {
            print->make_booklet(pages, target, print_title());  // the new pages of a pieced booklet
            return;
        }
        const QString joined = print_staging();
        print->make_booklet(pages, joined, print_title());
        context.preflight(joined, target);
        StagedFile::copy(joined, target);
        return;
    }
    const QString ghostscript = context.request.ghostscript_path;
    context.make_with_tool(QStringLiteral("pdf"), target, [&](const QString &out) {
        return toolcommands::ghostscript_booklet(ghostscript, out, pages);
    });
}

QString BookletStage::print_staging() const
{
    const QString folder = QFileInfo(context.names.booklet_new_pages()).path();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("print-ready-booklet.pdf"));
}

QString BookletStage::print_title() const { return QFileInfo(context.request.inputfile).completeBaseName(); }
