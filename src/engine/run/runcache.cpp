/*
 * Fills a run's outputs from the cache before the stages start, and stores what the run makes
 * afterwards. The constructor maps the path of each cacheable output to its key, and put() later
 * finds the key by that path. take_all() records what it took in two sets that from_cache(), put()
 * and put_page() read without a lock, so it has to be finished before other threads call them. A
 * failed put is logged, and the first one is kept under a mutex for problem().
 */
#include "engine/run/runcache.h"

#include "engine/incremental/incrementalplan.h"
#include "engine/process/exportlog.h"
#include "engine/request/runoutputs.h"
#include "engine/run/stagecontext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

// The outputs whose bytes an entry can give: an object's files, its set's files, its archive, the
// booklet. Inkscape's PDF of an object is no file of the run's.
bool kept_in_cache(const RunOutput &output)
{
    // Without a key there is no entry to look for, and without a path nowhere to write it.
    if (output.key.isEmpty() || output.path.isEmpty())
        return false;
    switch (output.kind) {
    case RunOutput::Kind::File:
    case RunOutput::Kind::Screen:
    case RunOutput::Kind::Archive: return true;
    // Of the outputs made once for the whole run only the booklet has an entry; the Zip step is
    // judged in from_cache() by its archives.
    case RunOutput::Kind::Whole: return output.format == Format::Booklet;
    case RunOutput::Kind::Rendering: return false;
    }
    return false;
}

}  // namespace

RunCache::RunCache(const QString &folder, qint64 limit, const RunOutputs &outputs, const IncrementalPlan &plan,
                   const QString &tempdir, ExportLog &log)
    : store(folder), limit(limit), outputs(outputs), plan(plan), tempdir(tempdir), log(log)
{
    // Outputs that are not cacheable stay out of the map, so put() passes over their paths without
    // testing the kind again.
    for (const RunOutput &output : outputs.all())
        if (kept_in_cache(output))
            key_of.insert(output.path, output.key);
}

bool RunCache::holds_every_rendering() const
{
    // One missing file or screen entry settles the answer at once. A missing booklet does not,
    // because it can still be assembled from cached pages.
    const ExportRequest &request = outputs.request();
    bool booklet_there = false;
    for (const RunOutput &output : outputs.all()) {
        if (output.kind == RunOutput::Kind::Whole && output.format == Format::Booklet)
            booklet_there = store.has(output.key);
        else if ((output.kind == RunOutput::Kind::File || output.kind == RunOutput::Kind::Screen)
                 && !store.has(output.key))
            return false;
    }
    // A stored booklet is enough unless the run is sharded; otherwise the page of every object has
    // to be there. With three objects, no booklet entry and two stored pages, the answer is false.
    if (!request.has(Format::Booklet) || (booklet_there && !request.sharded()))
        return true;
    const QStringList &ids = outputs.ids();
    return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return store.has(plan.page_key(id)); });
}

void RunCache::take_all(StageContext &context)
{
    for (const RunOutput &output : outputs.all()) {
        // A cancel leaves the rest to the stages, which stop at once.
        if (context.cancel)
            return;
        // A path that two outputs share is taken once, and a file already up to date is not
        // written again.
        if (!kept_in_cache(output) || taken_paths.contains(output.path) || context.up_to_date(output.path))
            continue;
        try {
            // The sets' folders are made by the stage that fills them, which a file taken here skips.
            QDir().mkpath(QFileInfo(output.path).path());
            // Only a successful take marks the path; on false the output stays unmarked and a
            // stage makes it.
            if (store.take(output.key, output.path))
                taken_paths.insert(output.path);
        } catch (const std::exception &error) {
            // An entry that fails costs only its own output: the loop goes on with the next one.
            log.write_line(QStringLiteral("Not taken from the cache: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    // Single pages are worth taking only when the booklet itself was not taken above and still has
    // to be made.
    const QString booklet = outputs.request().has(Format::Booklet) ? outputs.names().booklet() : QString();
    if (!booklet.isEmpty() && !taken_paths.contains(booklet) && context.booklet_wanted()) {
        const QStringList &ids = outputs.ids();
        for (int place = 0; place < ids.size(); ++place) {
            const QString &id = ids[place];
            if (taken_pages.contains(id) || !plan.page_wanted(id))
                continue;
            // Named by place: two IDs may share a file stem.
            const QString page = tempdir + QStringLiteral("/cached-pages/%1.pdf").arg(place + 1);
            QDir().mkpath(QFileInfo(page).path());
            try {
                if (!store.take(plan.page_key(id), page))
                    continue;
            } catch (const std::exception &error) {
                log.write_line(QStringLiteral("Not taken from the cache: %1").arg(QString::fromUtf8(error.what())));
                continue;
            }
            // Marked before the page is added: add_booklet_page() offers the page to put_page(),
            // which leaves out taken pages. In the other order the page would be written back
            // under the key it came from.
            taken_pages.insert(id);
            context.add_booklet_page(id, page);
        }
    }
    log.write_line(QStringLiteral("Taken from the cache %1: %2 files, %3 booklet pages")
                       .arg(store.folder())
                       .arg(taken_paths.size())
                       .arg(taken_pages.size()));
}

bool RunCache::from_cache(const RunOutput &output) const
{
    // The Zip step counts as cached when there is at least one archive and each one was taken;
    // with no archives it is false.
    if (output.kind == RunOutput::Kind::Whole && output.format == Format::Zip) {
        bool any = false;
        for (const RunOutput &archive : outputs.all())
            if (archive.kind == RunOutput::Kind::Archive) {
                if (!taken(archive.path))
                    return false;
                any = true;
            }
        return any;
    }
    if (output.kind != RunOutput::Kind::Rendering)
        return taken(output.path);
    // Inkscape's PDF of an object was not rendered because everything made from it was taken.
    bool any = false;
    // Only files converted from the object's PDF count here, since the others do not depend on
    // that rendering.
    for (const RunOutput &file : outputs.all())
        if (file.object == output.object && file.kind == RunOutput::Kind::File && file.row && file.row->from_pdf) {
            if (!taken(file.path))
                return false;
            any = true;
        }
    const bool page = outputs.request().has(Format::Booklet) && !taken(outputs.names().booklet());
    // While the booklet still has to be assembled, the object's page decides: with all converted
    // files taken but the page missing, the PDF was needed after all. With no booklet to make, at
    // least one converted file must exist and all must be taken.
    return page ? page_taken(output.object) : any;
}

void RunCache::put(const QString &path)
{
    const auto key = key_of.constFind(path);
    if (key == key_of.cend() || taken(path))
        return;
    put_under(*key, path);
}

void RunCache::put_page(const QString &id, const QString &path)
{
    const QByteArray key = plan.page_key(id);
    if (key.isEmpty() || page_taken(id))
        return;
    put_under(key, path);
}

void RunCache::put_under(const QByteArray &key, const QString &path)
{
    try {
        store.put(key, path);
        // Reached only when the store did not throw, so finish() reports files that were really
        // put.
        ++puts;
    } catch (const std::exception &error) {
        // The cache saves time; a file that could not be put there costs the next run that time.
        const QString text = QString::fromUtf8(error.what());
        log.write_line(QStringLiteral("Not put into the cache: %1").arg(text));
        // The log line is written before the lock is taken; the lock covers only the text, of
        // which the first failure is kept.
        const std::lock_guard<std::mutex> guard(problem_mutex);
        if (first_problem.isEmpty())
            first_problem = text;
    }
}

void RunCache::finish()
{
    log.write_line(QStringLiteral("Put into the cache: %1 files").arg(puts.load()));
    // A limit of zero or less means the folder is not trimmed.
    if (limit <= 0)
        return;
    const int dropped = store.trim(limit);
    if (dropped > 0)
        log.write_line(QStringLiteral("Dropped from the cache, least recently used first: %1 entries").arg(dropped));
}

QString RunCache::problem() const
{
    const std::lock_guard<std::mutex> guard(problem_mutex);
    return first_problem.isEmpty() ? QString()
                                   : QStringLiteral("the cache folder %1 could not take every file (%2)")
                                         .arg(store.folder(), first_problem);
}
