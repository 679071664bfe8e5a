/*
 * Turns what Inkscape rendered into the CMYK outputs. run() picks the objects that have work here,
 * cuts them into groups and gives each group to the worker pool, then waits until each group has
 * handed back its outcomes through a CompletionQueue. Within its task a group goes through kept
 * pages, page conversion and EPS conversion before it sums up its failures. Finished outputs and
 * booklet pages go to the shared context straight from the worker, while failures and closing log
 * lines are added by the waiting thread.
 */
#include "engine/run/cmykstage.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"
#include "engine/process/exportlog.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/run/completionqueue.h"
#include "engine/run/workerpool.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

// One group's conversions and what became of each of its objects.
class CmykStage::Group
{
public:
    // ids, outcomes and failed run in parallel: position i means the same object in all three, and
    // every step passes such positions around. One entry per ID is made here, so later code can
    // index without checking.
    Group(StageContext &context, const QStringList &ids) : context(context), ids(ids)
    {
        for (const QString &id : ids) {
            outcomes.append({id, QString(), QStringList(), ExportFailureList()});
            failed.append(QMap<QString, QPair<QString, QString>>());
        }
    }

    // The objects whose PDF output was up to date: it is their page.
    void keep_pages(const QSet<QString> &kept_pages);
    void convert_pages(const QSet<QString> &with_page);
    // From Inkscape's own EPS of each object, which has already dealt with its transparency
    // (toolcommands::ghostscript_cmyk_eps), and not from the CMYK PDF: one conversion, not two.
    void convert_eps();
    QList<Outcome> finish();

private:
    void fail(int i, const QStringList &labels, std::exception_ptr error);
    // Converts the objects at places; one error entry per place, in that order.
    QList<std::exception_ptr> convert(GhostscriptBatch::Kind kind, const QString &format, const QList<int> &places,
                                      const std::function<QString(const QString &)> &source_of,
                                      const std::function<QString(const QString &)> &target_of) const;
    // Makes the print-ready pages of the objects at places from Inkscape's PDFs, in CMYK without
    // Ghostscript; one error entry per place, in that order.
    QList<std::exception_ptr> print_ready(const QList<int> &places) const;
    QString label(Format format) const { return QLatin1String(context.request.row(format).failure); }

    StageContext &context;
    const QStringList ids;
    QList<Outcome> outcomes;
    // Failures per object as label -> (error, reason), listed in the order of the PDF stage's labels.
    QList<QMap<QString, QPair<QString, QString>>> failed;
};

// Records one error under every output it cost. The message goes to the log once per object even
// if several steps raise the same one, while each label gets a reason of its own. A second failure
// under the same label replaces the first.
void CmykStage::Group::fail(int i, const QStringList &labels, std::exception_ptr error)
{
    const QPair<QString, QString> failure = context.describe_failure(error);
    if (!outcomes[i].errors.contains(failure.first))
        outcomes[i].errors << failure.first;
    for (const QString &label : labels)
        failed[i].insert(label, {failure.first, context.names.reason_for(label, ids[i], failure.second)});
}

// The result runs parallel to places, not to ids: with places {0, 2}, entry 1 belongs to ids[2].
// Callers rely on getting an entry for every place, on a cancel too.
QList<std::exception_ptr> CmykStage::Group::convert(GhostscriptBatch::Kind kind, const QString &format,
                                                    const QList<int> &places,
                                                    const std::function<QString(const QString &)> &source_of,
                                                    const std::function<QString(const QString &)> &target_of) const
{
    QList<GhostscriptBatch::Conversion> conversions;
    // source_of and target_of are called once per place here, before any conversion starts, so a
    // target_of may also create the folder it names.
    for (const int i : places)
        conversions.append({source_of(ids[i]), target_of(ids[i])});
    if (!context.cancel)
        return context.ghostscript().convert(kind, conversions, context.request.render_mode == RenderMode::Batch);
    // A cancel seen before the start still answers for every place, so that each object is
    // reported as cancelled instead of vanishing from the results.
    QList<std::exception_ptr> cancelled;
    for (const int i : places)
        cancelled << std::make_exception_ptr(TesviraCancelException(format, ids[i]));
    return cancelled;
}

// Works through the objects one at a time and catches inside the loop: a page that fails leaves
// the others to be made, and its exception takes its place in the list where a success leaves a
// null pointer. The cancel flag is read again before each object, so a cancel stops the rest of
// the group.
QList<std::exception_ptr> CmykStage::Group::print_ready(const QList<int> &places) const
{
    const OutputNames &names = context.names;
    QList<std::exception_ptr> errors;
    for (const int i : places) {
        try {
            if (context.cancel)
                throw TesviraCancelException(QStringLiteral("pdf"), ids[i]);
            const QString page = names.cmyk_page(ids[i]);
            QDir().mkpath(QFileInfo(page).path());
            // The preflight is recorded under the file the page becomes: the PDF, else the booklet.
            const QString target = context.request.has(Format::Pdf) ? names.file(Format::Pdf, ids[i]) : page;
            context.make_print_ready(ids[i], names.pdf_source(ids[i]), page, target);
            errors << nullptr;
        } catch (...) {
            errors << std::current_exception();
        }
    }
    return errors;
}

// Nothing is converted here: the finished PDF output itself is handed over as the booklet's page,
// with no copy under the cmyk_page name. Without a PDF output there is no such file, and
// kept_pages has no effect.
void CmykStage::Group::keep_pages(const QSet<QString> &kept_pages)
{
    if (!context.request.has(Format::Pdf))
        return;
    for (int i = 0; i < ids.size(); ++i) {
        if (!kept_pages.contains(ids[i]))
            continue;
        const QString kept = context.names.file(Format::Pdf, ids[i]);
        context.output_kept(context.names.progress_text(Format::Pdf, ids[i]), kept);
        if (context.page_wanted(ids[i]))
            context.add_booklet_page(ids[i], kept);
        outcomes[i].result += QStringLiteral("PDF CMYK up to date ") + kept;
    }
}

// Makes the CMYK page once under its own name, then uses it twice: as the booklet's page where it
// stands, and as a copy for the PDF output.
void CmykStage::Group::convert_pages(const QSet<QString> &with_page)
{
    const ExportRequest &request = context.request;
    const OutputNames &names = context.names;
    QList<int> places;
    for (int i = 0; i < ids.size(); ++i)
        if (with_page.contains(ids[i]))
            places << i;
    // The CMYK page feeds the PDF output and the booklet.
    if (places.isEmpty() || !(request.has(Format::Pdf) || request.has(Format::Booklet)))
        return;
    // A page the last booklet gives is not this conversion's to lose.
    const auto labels = [&](const QString &id) {
        // Lists the outputs that a failed conversion takes down. It can be empty, when only a
        // booklet is asked for and it does not want this page: the error is then logged but counts
        // as no failed output.
        QStringList of;
        if (request.has(Format::Pdf))
            of << label(Format::Pdf);
        if (context.page_wanted(id))
            of << label(Format::Booklet);
        return of;
    };
    const QList<std::exception_ptr> errors = context.print_ready()
                                                 ? print_ready(places)
                                                 : convert(
                                                     GhostscriptBatch::Kind::Pdf, QStringLiteral("pdf"), places,
                                                     [&names](const QString &id) { return names.pdf_source(id); },
                                                     [&names](const QString &id) {
                                                         const QString page = names.cmyk_page(id);
                                                         QDir().mkpath(QFileInfo(page).path());
                                                         return page;
                                                     });
    // k counts conversions and i is the object's place in the group. They differ as soon as one
    // object was left out: of A, B, C with only A and C to convert, k = 1 is C at i = 2.
    for (int k = 0; k < places.size(); ++k) {
        const int i = places[k];
        if (errors[k]) {
            fail(i, labels(ids[i]), errors[k]);
            continue;
        }
        // The page joins the booklet before the PDF is copied, so a copy that fails costs the PDF
        // output alone and its failure carries just that label.
        if (context.page_wanted(ids[i]))
            context.add_booklet_page(ids[i], names.cmyk_page(ids[i]));
        if (!request.has(Format::Pdf))
            continue;
        const QString target = names.file(Format::Pdf, ids[i]);
        try {
            StagedFile::copy(names.cmyk_page(ids[i]), target);
            context.output_made(names.progress_text(Format::Pdf, ids[i]), target);
            outcomes[i].result += QStringLiteral("PDF CMYK Done ") + target;
        } catch (...) {
            fail(i, {label(Format::Pdf)}, std::current_exception());
        }
    }
}

// Works in two passes: Inkscape renders the objects one by one, then a single convert call takes
// all that came through. An object that is up to date or fails to render never enters rendered, so
// the second pass cannot report it again.
void CmykStage::Group::convert_eps()
{
    if (!context.request.has(Format::Eps))
        return;
    const OutputNames &names = context.names;
    const auto source = [&names](const QString &id) { return names.rendered_eps(id); };
    const auto target = [&names](const QString &id) { return names.file(Format::Eps, id); };
    QList<int> rendered;
    for (int i = 0; i < ids.size(); ++i) {
        if (context.up_to_date(target(ids[i]))) {
            context.output_kept(names.progress_text(Format::Eps, ids[i]), target(ids[i]));
            outcomes[i].result += target(ids[i]) + QStringLiteral(" up to date");
            continue;
        }
        try {
            // Thrown inside the try so that a cancelled object takes the same path as a failed
            // rendering and ends up with an entry under the EPS label.
            if (context.cancel)
                throw TesviraCancelException(QStringLiteral("eps"), ids[i]);
            QDir().mkpath(QFileInfo(source(ids[i])).path());
            context.render(QStringLiteral("eps"), ids[i], source(ids[i]));
            rendered << i;
        } catch (...) {
            fail(i, {label(Format::Eps)}, std::current_exception());
        }
    }
    const QList<std::exception_ptr> errors = convert(GhostscriptBatch::Kind::Eps, QStringLiteral("eps"), rendered,
                                                     source, target);
    for (int k = 0; k < rendered.size(); ++k) {
        const int i = rendered[k];
        if (errors[k]) {
            fail(i, {label(Format::Eps)}, errors[k]);
            continue;
        }
        context.output_made(names.progress_text(Format::Eps, ids[i]), target(ids[i]));
        outcomes[i].result += target(ids[i]) + QStringLiteral(" processed!");
    }
}

// Turns the failures gathered by label into a list. Walking the labels in a fixed order matters
// because the map would give them sorted by their text.
QList<CmykStage::Outcome> CmykStage::Group::finish()
{
    for (int i = 0; i < ids.size(); ++i)
        for (const QString &label : {label(Format::Pdf), label(Format::Eps), label(Format::Booklet)}) {
            const auto found = failed[i].constFind(label);
            if (found != failed[i].cend())
                outcomes[i].failures.append({ids[i], label, found->second});
        }
    return outcomes;
}

QList<CmykStage::Outcome> CmykStage::convert(const QStringList &ids, const QSet<QString> &with_page,
                                             const QSet<QString> &kept_pages)
{
    Group group(context, ids);
    group.keep_pages(kept_pages);
    group.convert_pages(with_page);
    group.convert_eps();
    return group.finish();
}

// Returns only after every group has answered, which the tasks depend on: they hold references to
// the two sets and the queue on this function's stack.
void CmykStage::run(WorkerPool &pool, const QStringList &rendered, const QStringList &kept)
{
    // Every object has a CMYK EPS to make; only those whose PDF was rendered have a page to convert,
    // and those whose PDF was up to date have theirs already.
    const QSet<QString> with_page(rendered.cbegin(), rendered.cend());
    const QSet<QString> kept_pages(kept.cbegin(), kept.cend());
    QStringList objects;
    // Walking the run's own ID list, not the sets, keeps the objects in a stable order, since a
    // QSet has none.
    for (const QString &id : context.outputs.ids())
        if (context.request.has(Format::Eps) || with_page.contains(id) || kept_pages.contains(id))
            objects << id;
    if (objects.isEmpty())
        return;
    // Groups large enough that Ghostscript's start-up is paid rarely, small enough that every worker
    // gets work and progress keeps moving. One object per group converts one file per run.
    const int workers = context.workers();
    // The division rounds up, so that the groups never outnumber the workers until the limit of 25
    // bites. With 4 workers, 10 objects give (10 + 3) / 4 = 3, so groups of 3, 3, 3 and 1; 200
    // objects give 50, cut to 25, so 8 groups.
    const int size = context.request.render_mode == RenderMode::Batch
                         ? std::clamp((static_cast<int>(objects.size()) + workers - 1) / workers, 1, 25)
                         : 1;
    CompletionQueue<QList<Outcome>> finished;
    int groups = 0;
    for (int first = 0; first < objects.size(); first += size, ++groups) {
        const QStringList ids = objects.mid(first, size);
        pool.submit(
            [this, ids, &with_page, &kept_pages, &finished] { finished.push(convert(ids, with_page, kept_pages)); });
    }
    // One pop per submitted group, so each task has to push exactly once. Groups arrive as they
    // finish, so the log may not follow the order of the objects from one group to the next.
    for (int handled = 0; handled < groups; ++handled) {
        for (const Outcome &outcome : finished.pop()) {
            const QString who = ExportLog::quoted(outcome.id);
            context.failures += outcome.failures;
            for (const QString &error : outcome.errors)
                context.log.write_line(who + QStringLiteral(" generated an exception: ") + error);
            // The result text is logged only for an object without errors: one whose PDF was made
            // but whose EPS failed shows just the exception.
            if (outcome.errors.isEmpty())
                context.log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
}
