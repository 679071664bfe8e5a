#include "engine/run/exporttasks.h"

#include "engine/error.h"
#include "engine/files/bookletpages.h"
#include "engine/files/objectfiles.h"
#include "engine/files/rasterimage.h"
#include "engine/files/sorter.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/renderer.h"
#include "engine/render/toolcommands.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <optional>

ExportTasks::ExportTasks(const ExportRequest &request, const OutputNames &names, ExportLog &log,
                         ChildProcesses &children, const std::atomic<bool> &cancel, Hooks hooks,
                         const IncrementalPlan *incremental)
    : request(request),
      names(names),
      log(log),
      children(children),
      cancel(cancel),
      hooks(std::move(hooks)),
      incremental(incremental)
{
}

ExportTasks::~ExportTasks() = default;

void ExportTasks::open(int workers, const QHash<QString, QString> &documents, ShellHeadStart *head_start)
{
    Renderer::Setup setup;
    setup.inkscape = request.inkscape_path;
    setup.inputfile = request.inputfile;
    setup.dpi = request.dpi;
    setup.log = &log;
    setup.children = &children;
    setup.documents = documents;
    setup.head_start = head_start;
    renderer = Renderer::create(request.render_mode, setup, workers);
    setup.head_start = nullptr;
    // A renderer per other resolution: a batch program renders at the one it was started with.
    for (const double scale : request.scales) {
        const int dpi = request.dpi_at(scale);
        if (dpi == request.dpi || sized.count(dpi) != 0)
            continue;
        setup.dpi = dpi;
        sized[dpi] = Renderer::create(request.render_mode, setup, workers);
    }
    ghostscript = std::make_unique<GhostscriptBatch>(request.ghostscript_path, names.ghostscript_folder(), log,
                                                     &children);
}

void ExportTasks::close()
{
    sized.clear();
    renderer.reset();
}

void ExportTasks::output_made(const QString &progress_text, const QString &path)
{
    hooks.made(path);
    hooks.progress(progress_text, ExportProgress::Outcome::Made);
}

void ExportTasks::output_kept(const QString &progress_text, const QString &path)
{
    hooks.kept(path);
    hooks.progress(progress_text, ExportProgress::Outcome::Kept);
}

bool ExportTasks::up_to_date(const QString &path) const { return incremental && incremental->up_to_date(path); }

bool ExportTasks::booklet_wanted() const
{
    return request.has(Format::Booklet) && (!incremental || incremental->booklet_wanted());
}

bool ExportTasks::page_wanted(const QString &id) const
{
    return request.has(Format::Booklet) && (!incremental || incremental->page_wanted(id));
}

QPair<QString, QString> ExportTasks::describe_failure(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const TesviraCancelException &cancelled) {
        return {QString::fromUtf8(cancelled.what()), ExportFailure::cancelled_reason()};
    } catch (const std::exception &failed) {
        const QString text = QString::fromUtf8(failed.what());
        // A program ended by the cancel fails with its signal's status; the user asked for that.
        return {text, cancel ? ExportFailure::cancelled_reason() : text};
    } catch (...) {
        return {QStringLiteral("unknown error"), QStringLiteral("unknown error")};
    }
}

QString ExportTasks::raster_label() const
{
    QStringList labels;
    for (const Format format : request.formats.list())
        if (request.row(format).stage == Stage::Raster)
            labels << QLatin1String(request.row(format).failure);
    return labels.join(QLatin1Char('+'));
}

// ---- Outside programs ---------------------------------------------------------------------------

void ExportTasks::make_with_tool(const QString &type, const QString &target,
                                 const std::function<QStringList(const QString &)> &command)
{
    PerObjectRenderer::make_with_program(type, target, command, log, &children);
}

void ExportTasks::render(const QString &type, const QString &id, const QString &target, int dpi) const
{
    // Inkscape reads ";" in --export-id as a list of IDs and would export other objects instead.
    if (id.contains(QLatin1Char(';')))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    const auto scaled = sized.find(dpi);
    (scaled == sized.end() ? renderer : scaled->second)->render(type, id, target);
}

std::unique_lock<std::mutex> ExportTasks::lock_stem(const QString &stem)
{
    std::mutex *stem_mutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(stem_locks_mutex);
        std::unique_ptr<std::mutex> &slot = stem_locks[stem];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        stem_mutex = slot.get();
    }
    return std::unique_lock<std::mutex>(*stem_mutex);
}

void ExportTasks::add_booklet_page(const QString &id, const QString &page)
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    booklet_pages.append({id, names.booklet_order(id), page});
}

// ---- Per-object tasks ---------------------------------------------------------------------------

QString ExportTasks::raster(const QString &id, ExportFailureList *format_failures)
{
    if (cancel)
        throw TesviraCancelException(raster_label(), id);
    const auto stem_lock = lock_stem(OutputNames::file_stem(id));

    // Every raster file of the object up to date: nothing to render.
    QList<QPair<QString, QString>> raster_files;  // (file, progress text), in the order they are made
    for (const double scale : request.scales)
        for (const Format format : {Format::Jpg, Format::Webp, Format::Png})
            if (request.has(format))
                raster_files.append({names.file(format, id, scale), names.progress_text(format, id, scale)});
    if (std::all_of(raster_files.cbegin(), raster_files.cend(),
                    [this](const QPair<QString, QString> &file) { return up_to_date(file.first); })) {
        for (const auto &[file, progress_text] : raster_files)
            output_kept(progress_text, file);
        return QStringLiteral("up to date");
    }

    QStringList results;
    for (size_t i = 0; i < request.scales.size(); ++i) {
        const double scale = request.scales[i];
        // The first size failing to render fails the task as a whole, as a run of one size always
        // has; a later one costs its own files only.
        if (i == 0) {
            results << raster_at(id, scale, format_failures);
            continue;
        }
        try {
            if (cancel)
                throw TesviraCancelException(raster_label(), id);
            results << raster_at(id, scale, format_failures);
        } catch (...) {
            const QString reason = describe_failure(std::current_exception()).second;
            for (const Format format : request.formats.list()) {
                if (request.row(format).stage != Stage::Raster)
                    continue;
                const QString label = OutputNames::scaled_label(QLatin1String(request.row(format).failure), scale);
                format_failures->append({id, label, names.reason_for(label, id, reason)});
            }
        }
    }
    // Listed in the table's order, as a whole failure lists them; each format's sizes in the run's order.
    std::stable_sort(format_failures->begin(), format_failures->end(),
                     [](const ExportFailure &a, const ExportFailure &b) {
                         const auto rank = [](const QString &label) {
                             const QString format = label.section(QLatin1Char('@'), 0, 0);
                             return format == QLatin1String("png") ? 0 : format == QLatin1String("jpg") ? 1 : 2;
                         };
                         return rank(a.format) < rank(b.format);
                     });
    return results.join(QLatin1Char(' '));
}

QString ExportTasks::raster_at(const QString &id, double scale, ExportFailureList *format_failures)
{
    const QString png = names.rendered_png(id, scale);
    render(QStringLiteral("png"), id, png, request.dpi_at(scale));
    QString result = png + QStringLiteral(" processed!");

    // One format that cannot be made (a full disk, an image too large for WebP) costs that format
    // only: the ones made before and after it stay made.
    const auto fail = [&](Format format, std::exception_ptr error) {
        const QString label = OutputNames::scaled_label(QLatin1String(request.row(format).failure), scale);
        format_failures->append({id, label, names.reason_for(label, id, describe_failure(error).second)});
    };
    const auto make = [&](Format format, const std::function<void(const QString &)> &write) {
        if (!request.has(format))
            return;
        try {
            const QString target = names.file(format, id, scale);
            if (up_to_date(target)) {
                output_kept(names.progress_text(format, id, scale), target);
                return;
            }
            write(target);
            output_made(names.progress_text(format, id, scale), target);
        } catch (...) {
            fail(format, std::current_exception());
        }
    };
    // Decoded once for every encoder.
    const auto wanted = [&](Format format) {
        return request.has(format) && !up_to_date(names.file(format, id, scale));
    };
    const bool encoded = wanted(Format::Jpg) || wanted(Format::Webp);
    std::optional<RasterImage> image;
    if (encoded) {
        try {
            image.emplace(RasterImage::from_png(png));
        } catch (...) {
            for (const Format format : {Format::Jpg, Format::Webp})
                if (request.has(format))
                    fail(format, std::current_exception());
        }
    }
    // The files say the resolution they were rendered at, so they print at one size whatever their scale.
    const int dpi = request.dpi_at(scale);
    // Without an image to encode, those formats are up to date: make() keeps them and never encodes.
    if (image || !encoded) {
        make(Format::Jpg, [&](const QString &target) {
            image->save_jpeg(target, request.quality,
                             request.in_cmyk() ? RasterImage::ColourModel::CMYK : RasterImage::ColourModel::RGB, dpi);
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        });
        make(Format::Webp, [&](const QString &target) {
            image->save_webp(target, request.quality, dpi);
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        });
    }
    make(Format::Png, [&](const QString &target) { StagedFile::copy(png, target); });
    return result;
}

QString ExportTasks::pdf(const QString &id, bool *page_added, bool *kept)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("pdf"), id);
    const auto stem_lock = lock_stem(OutputNames::file_stem(id));

    // The PDF output (in CMYK, the converted one) and the booklet's page are all that is made from
    // Inkscape's PDF; the CMYK EPS has an EPS of its own.
    const QString output = names.file(Format::Pdf, id);
    const bool needed = request.has(Format::Pdf) ? !up_to_date(output) : page_wanted(id);
    if (!needed) {
        *kept = true;
        hooks.progress(names.pdf_progress_text(id), ExportProgress::Outcome::Kept);
        // In CMYK the CMYK stage takes the kept PDF on.
        if (!request.in_cmyk()) {
            if (request.has(Format::Pdf))
                hooks.kept(output);
            if (page_wanted(id)) {
                add_booklet_page(id, output);
                *page_added = true;
            }
        }
        return QStringLiteral("up to date");
    }

    const QString pdf = names.pdf_source(id);
    QDir().mkpath(QFileInfo(pdf).path());
    render(QStringLiteral("pdf"), id, pdf);
    QString result = pdf + QStringLiteral(" processed!");
    hooks.progress(names.pdf_progress_text(id), ExportProgress::Outcome::Made);
    // In CMYK the PDF output and the booklet page come from the CMYK stage.
    if (request.in_cmyk())
        return result;

    if (page_wanted(id)) {
        add_booklet_page(id, pdf);
        *page_added = true;
    }
    if (request.has(Format::Pdf)) {
        const QString target = output;
        StagedFile::copy(pdf, target);
        // Its progress text was the rendering's.
        hooks.made(target);
        result += QStringLiteral("PDF Done ") + target;
    }
    return result;
}

QString ExportTasks::straight(Format format, const QString &id)
{
    const QString type = QLatin1String(request.row(format).key);
    if (cancel)
        throw TesviraCancelException(type, id);
    const auto stem_lock = lock_stem(OutputNames::file_stem(id));

    const QString target = names.file(format, id);
    if (up_to_date(target)) {
        output_kept(names.progress_text(format, id), target);
        return QStringLiteral("up to date");
    }
    render(type, id, target);
    output_made(names.progress_text(format, id), target);
    return target + QStringLiteral(" processed!");
}

QList<ExportTasks::CmykOutcome> ExportTasks::cmyk(const QStringList &ids, const QSet<QString> &with_page,
                                                  const QSet<QString> &kept_pages)
{
    const QString pdf_label = QLatin1String(request.row(Format::Pdf).failure);
    const QString eps_label = QLatin1String(request.row(Format::Eps).failure);
    const QString page_label = QLatin1String(request.row(Format::Booklet).failure);
    // Failures per object as label -> (error, reason), listed in the order of the PDF stage's labels.
    QList<QMap<QString, QPair<QString, QString>>> failed;
    QList<CmykOutcome> outcomes;
    for (const QString &id : ids) {
        outcomes.append({id, QString(), QStringList(), ExportFailureList()});
        failed.append(QMap<QString, QPair<QString, QString>>());
    }
    const auto fail = [&](int i, const QStringList &labels, std::exception_ptr error) {
        const QPair<QString, QString> failure = describe_failure(error);
        if (!outcomes[i].errors.contains(failure.first))
            outcomes[i].errors << failure.first;
        for (const QString &label : labels)
            failed[i].insert(label, {failure.first, names.reason_for(label, ids[i], failure.second)});
    };
    // Converts the objects at the places given in ids; one error entry per place, in that order.
    const auto convert = [&](GhostscriptBatch::Kind kind, const QString &format, const QList<int> &places,
                             const std::function<QString(const QString &)> &source_of,
                             const std::function<QString(const QString &)> &target_of) {
        QList<GhostscriptBatch::Conversion> conversions;
        for (const int i : places)
            conversions.append({source_of(ids[i]), target_of(ids[i])});
        if (!cancel)
            return ghostscript->convert(kind, conversions, request.render_mode == RenderMode::Batch);
        QList<std::exception_ptr> cancelled;
        for (const int i : places)
            cancelled << std::make_exception_ptr(TesviraCancelException(format, ids[i]));
        return cancelled;
    };
    QList<int> page_places;
    for (int i = 0; i < ids.size(); ++i) {
        if (with_page.contains(ids[i])) {
            page_places << i;
        } else if (kept_pages.contains(ids[i]) && request.has(Format::Pdf)) {
            const QString kept = names.file(Format::Pdf, ids[i]);
            output_kept(names.progress_text(Format::Pdf, ids[i]), kept);
            if (page_wanted(ids[i]))
                add_booklet_page(ids[i], kept);
            outcomes[i].result += QStringLiteral("PDF CMYK up to date ") + kept;
        }
    }

    // The CMYK page feeds the PDF output and the booklet.
    const bool pages_wanted = request.has(Format::Pdf) || request.has(Format::Booklet);
    if (pages_wanted && !page_places.isEmpty()) {
        // A page the last booklet gives is not this conversion's to lose.
        const auto labels = [&](const QString &id) {
            QStringList of;
            if (request.has(Format::Pdf))
                of << pdf_label;
            if (page_wanted(id))
                of << page_label;
            return of;
        };
        const QList<std::exception_ptr> errors = convert(
            GhostscriptBatch::Kind::Pdf, QStringLiteral("pdf"), page_places,
            [this](const QString &id) { return names.pdf_source(id); },
            [this](const QString &id) {
                const QString page = names.cmyk_page(id);
                QDir().mkpath(QFileInfo(page).path());
                return page;
            });
        for (int k = 0; k < page_places.size(); ++k) {
            const int i = page_places[k];
            if (errors[k]) {
                fail(i, labels(ids[i]), errors[k]);
                continue;
            }
            if (page_wanted(ids[i]))
                add_booklet_page(ids[i], names.cmyk_page(ids[i]));
            if (request.has(Format::Pdf)) {
                const QString target = names.file(Format::Pdf, ids[i]);
                try {
                    StagedFile::copy(names.cmyk_page(ids[i]), target);
                    output_made(names.progress_text(Format::Pdf, ids[i]), target);
                    outcomes[i].result += QStringLiteral("PDF CMYK Done ") + target;
                } catch (...) {
                    fail(i, {pdf_label}, std::current_exception());
                }
            }
        }
    }
    // From Inkscape's own EPS of the object, which has already dealt with its transparency
    // (toolcommands::ghostscript_cmyk_eps), and not from the CMYK PDF: one conversion, not two.
    if (request.has(Format::Eps)) {
        const auto eps_source = [this](const QString &id) { return names.rendered_eps(id); };
        const auto eps_target = [this](const QString &id) { return names.file(Format::Eps, id); };
        QList<int> rendered;
        for (int i = 0; i < ids.size(); ++i) {
            if (up_to_date(eps_target(ids[i]))) {
                output_kept(names.progress_text(Format::Eps, ids[i]), eps_target(ids[i]));
                outcomes[i].result += eps_target(ids[i]) + QStringLiteral(" up to date");
                continue;
            }
            try {
                if (cancel)
                    throw TesviraCancelException(QStringLiteral("eps"), ids[i]);
                QDir().mkpath(QFileInfo(eps_source(ids[i])).path());
                render(QStringLiteral("eps"), ids[i], eps_source(ids[i]));
                rendered << i;
            } catch (...) {
                fail(i, {eps_label}, std::current_exception());
            }
        }
        const QList<std::exception_ptr> errors = convert(GhostscriptBatch::Kind::Eps, QStringLiteral("eps"), rendered,
                                                         eps_source, eps_target);
        for (int k = 0; k < rendered.size(); ++k) {
            const int i = rendered[k];
            if (errors[k]) {
                fail(i, {eps_label}, errors[k]);
                continue;
            }
            const QString target = eps_target(ids[i]);
            output_made(names.progress_text(Format::Eps, ids[i]), target);
            outcomes[i].result += target + QStringLiteral(" processed!");
        }
    }

    for (int i = 0; i < ids.size(); ++i) {
        for (const QString &label : {pdf_label, eps_label, page_label}) {
            const auto found = failed[i].constFind(label);
            if (found != failed[i].cend())
                outcomes[i].failures.append({ids[i], label, found->second});
        }
    }
    return outcomes;
}

// ---- Whole-run steps ----------------------------------------------------------------------------

void ExportTasks::booklet()
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("booklet"), QStringLiteral("Converting all objects to booklet"));
    const QString target = names.booklet();
    if (!booklet_wanted()) {
        output_kept(names.progress_text(Format::Booklet, QString()), target);
        return;
    }

    const std::lock_guard<std::mutex> guard(pages_mutex);
    if (!incremental) {
        std::stable_sort(booklet_pages.begin(), booklet_pages.end(), [](const BookletPage &a, const BookletPage &b) {
            return natural_compare(a.name, b.name) < 0;
        });
        QStringList pages;
        for (const BookletPage &page : booklet_pages)
            pages << page.path;
        merge_pages(pages, target);
        output_made(names.progress_text(Format::Booklet, QString()), target);
        return;
    }

    // The plan's order is the natural one too, and it holds among pages of one name as well.
    QHash<QString, QString> made_page;  // by ID
    for (const BookletPage &page : booklet_pages)
        made_page.insert(page.id, page.path);
    const QList<IncrementalPlan::BookletPage> &plan = incremental->booklet_pages();
    QStringList fresh;    // the pages made in this run, in the booklet's order
    QList<int> order;     // for each page, the last booklet's page or -1 for the next fresh one
    QStringList missing;  // pages that failed: their objects' failures say why
    int reused = 0;
    for (const IncrementalPlan::BookletPage &page : plan) {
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
    if (reused == 0) {
        merge_pages(fresh, target);
        booklet_complete = missing.isEmpty();
        output_made(names.progress_text(Format::Booklet, QString()), target);
        return;
    }
    // Pieced together from the last booklet, the booklet is whole or not made: the last one then
    // stays as the manifest records it, and the next run tries again.
    if (!missing.isEmpty())
        throw TesviraOutputError(QStringLiteral("The booklet %1 is not made: the page of %2 is missing")
                                     .arg(target, missing.join(QStringLiteral(", "))));
    QString fresh_pages;
    if (!fresh.isEmpty()) {
        fresh_pages = names.booklet_new_pages();
        QDir().mkpath(QFileInfo(fresh_pages).path());
        merge_pages(fresh, fresh_pages);
    }
    log.write_line(QStringLiteral("The booklet keeps %1 pages of the last one and takes %2 new ones")
                       .arg(reused)
                       .arg(fresh.size()));
    bookletpages::assemble(target, fresh_pages, order, target);
    output_made(names.progress_text(Format::Booklet, QString()), target);
}

void ExportTasks::merge_pages(const QStringList &pages, const QString &target)
{
    if (pages.isEmpty())
        throw TesviraOutputError(QStringLiteral("No page for the booklet %1").arg(target));
    make_with_tool(QStringLiteral("pdf"), target, [&](const QString &out) {
        return toolcommands::ghostscript_booklet(request.ghostscript_path, out, pages);
    });
}

QString ExportTasks::overview_picture(const QString &id)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("overview"), id);
    const auto stem_lock = lock_stem(OutputNames::file_stem(id));
    const QString png = names.rendered_png(id);
    render(QStringLiteral("png"), id, png);
    return png + QStringLiteral(" processed!");
}

void ExportTasks::overview(const RunOutputs &outputs, const OverviewPage::Run &run)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("html"), QStringLiteral("Overview"));
    const QString target = names.overview();
    StagedFile page(target);
    page.write(OverviewPage(outputs, run).html());
    page.commit();
    hooks.made(target);
}

void ExportTasks::archives(const QStringList &made, const QStringList &ids, ExportFailureList &failures)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("zip"), QStringLiteral("Zipping all files"));

    // An object whose every file failed in this run gets no archive: an empty one, or one of what
    // earlier runs left, would pass for this run's output. Its failures already tell why. A run that
    // makes no file of its own (the ZIP alone) still archives what the folder holds.
    QSet<QString> with_files;
    for (const QString &path : made)
        for (const QString &stem : objectfiles::owner_stems(QFileInfo(path).fileName()))
            with_files.insert(stem);
    QSet<QString> with_failures;
    for (const ExportFailure &failure : failures)
        with_failures.insert(names.name(failure.id));
    // An object's archive is named as its files of scale 1 and holds its files of every size.
    QList<objectfiles::ArchiveGroup> groups;
    QStringList stems;
    QStringList kept;               // archives up to date, with every file in them
    QHash<QString, QString> id_of;  // the first ID of each archive names its failure
    for (const QString &id : ids) {
        const QString stem = names.name(id);
        if (id_of.contains(stem))
            continue;
        id_of.insert(stem, id);
        const QStringList own = names.names_of(id);
        const bool has_files = std::any_of(own.cbegin(), own.cend(),
                                           [&](const QString &name) { return with_files.contains(name); });
        if (up_to_date(names.archive(stem))) {
            kept << names.archive(stem);
        } else if (has_files || !with_failures.contains(stem)) {
            QStringList group_stems{stem};
            for (const QString &name : own)
                if (!group_stems.contains(name))
                    group_stems << name;
            groups.append({stem, group_stems});
            stems << stem;
        } else {
            log.write_line(QStringLiteral("No archive for %1: none of its files was made").arg(ExportLog::quoted(id)));
        }
    }
    for (const QString &archive : kept)
        hooks.kept(archive);
    if (groups.isEmpty()) {
        if (!kept.isEmpty())
            hooks.progress(names.progress_text(Format::Zip, QString()), ExportProgress::Outcome::Kept);
        return;
    }
    // One archive that cannot be written costs that archive only.
    const QString label = QLatin1String(request.row(Format::Zip).failure);
    QSet<QString> failed;
    for (const objectfiles::ArchiveFailure &failure :
         objectfiles::write_archive_groups(request.outputdir, names.archive_folder(), groups)) {
        log.write_line(QStringLiteral("TesviraFileError: ") + failure.error);
        failures.append({id_of.value(failure.stem), label, failure.error});
        failed.insert(failure.stem);
    }
    for (const QString &stem : stems)
        if (!failed.contains(stem))
            hooks.made(names.archive(stem));
    if (failed.size() < static_cast<int>(stems.size()) || !kept.isEmpty())
        hooks.progress(names.progress_text(Format::Zip, QString()), ExportProgress::Outcome::Made);
}
