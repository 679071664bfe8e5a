#include "engine/run/stagecontext.h"

#include "engine/error.h"
#include "engine/files/picturecheck.h"
#include "engine/files/rasterimage.h"
#include "engine/files/screenimages.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/renderer.h"
#include "engine/render/toolcommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

StageContext::StageContext(const RunOutputs &outputs, ExportLog &log, ChildProcesses &children,
                           const std::atomic<bool> &cancel, Hooks hooks, const IncrementalPlan *incremental)
    : outputs(outputs),
      request(outputs.request()),
      names(outputs.names()),
      log(log),
      children(children),
      cancel(cancel),
      hooks(std::move(hooks)),
      incremental(incremental)
{
}

StageContext::~StageContext() = default;

void StageContext::open(int workers, const QHash<QString, QString> &documents, ShellHeadStart *head_start)
{
    worker_count = workers;
    this->documents = documents;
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
    converter = std::make_unique<GhostscriptBatch>(request.ghostscript_path, names.ghostscript_folder(), log,
                                                   &children);
}

void StageContext::close()
{
    sized.clear();
    renderer.reset();
}

void StageContext::output_made(const QString &progress_text, const QString &path) const
{
    hooks.made(path);
    hooks.progress(progress_text, ExportProgress::Outcome::Made);
}

void StageContext::output_kept(const QString &progress_text, const QString &path) const
{
    hooks.kept(path);
    hooks.progress(progress_text, ExportProgress::Outcome::Kept);
}

bool StageContext::up_to_date(const QString &path) const { return incremental && incremental->up_to_date(path); }

bool StageContext::booklet_wanted() const
{
    return request.has(Format::Booklet) && (!incremental || incremental->booklet_wanted());
}

bool StageContext::page_wanted(const QString &id) const
{
    return request.has(Format::Booklet) && (!incremental || incremental->page_wanted(id));
}

void StageContext::render(const QString &type, const QString &id, const QString &target, int dpi) const
{
    const auto refusal = refused.constFind(id);
    if (refusal != refused.cend())
        throw TesviraOutputError(*refusal);
    // Inkscape reads ";" in --export-id as a list of IDs and would export other objects instead;
    // its own document gives the object another id.
    if (!toolcommands::exportable_id(id) && !documents.contains(id))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    Renderer &chosen = *(sized.count(dpi) != 0 ? sized.at(dpi) : renderer);
    const bool vector = type == QLatin1String("pdf") || type == QLatin1String("eps");
    if (!vector || !(request.verify_vectors || fragile_vectors.contains(id))) {
        chosen.render(type, id, target);
        return;
    }
    // Under its final name only once it shows what the picture shows.
    // Inkscape goes by the suffix: the file keeps its own.
    const QFileInfo info(target);
    const QString unchecked = info.path() + QStringLiteral("/.unchecked-") + info.fileName();
    chosen.render(type, id, unchecked);
    const Format format = type == QLatin1String("pdf") ? Format::Pdf : Format::Eps;
    try {
        check_picture(type, id, unchecked, request.has(format) ? names.file(format, id) : target);
    } catch (...) {
        QFile::remove(unchecked);
        throw;
    }
    if (std::rename(QFile::encodeName(unchecked).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(unchecked);
        throw TesviraFileError(QStringLiteral("Cannot rename %1 to %2").arg(unchecked, target));
    }
}

void StageContext::check_picture(const QString &type, const QString &id, const QString &file,
                                 const QString &shown_as) const
{
    // The picture at the run's resolution, made once for both vector files; the run's own PNG
    // would do where it has one, but it may be scaled, optimised or not yet made.
    const QString picture = names.screen_rendering(id, QStringLiteral("picture.png"));
    if (!QFileInfo(picture).isFile()) {
        QDir().mkpath(QFileInfo(picture).path());
        renderer->render(QStringLiteral("png"), id, picture);
    }
    const QString drawn = names.screen_rendering(id, type + QStringLiteral("-drawn.png"));
    try {
        make_with_tool(QStringLiteral("png"), drawn, [&](const QString &out) {
            return toolcommands::ghostscript_picture(request.ghostscript_path, type, request.dpi, out, file);
        });
    } catch (const TesviraLaunchError &error) {
        // Only --verify asks for Ghostscript; without it a file of a known weak spot is let through
        // unchecked rather than failed for want of a program.
        if (request.verify_vectors)
            throw;
        log.write_line(QStringLiteral("%1 is not checked against its picture: %2").arg(shown_as, error.text()));
        return;
    }
    const double share = PictureCheck::difference(RasterImage::from_png(picture), RasterImage::from_png(drawn));
    log.write_line(QStringLiteral("%1 checked against its picture: %2% of the pixels differ")
                       .arg(shown_as)
                       .arg(share * 100, 0, 'f', 1));
    if (share <= PictureCheck::tolerance)
        return;
    const QString png = request.has(Format::Png) ? names.file(Format::Png, id) : QString();
    throw TesviraOutputError(
        QStringLiteral("%1 does not show what %2 shows (%3% of the pixels differ): Inkscape drew it wrong")
            .arg(shown_as, png.isEmpty() ? QStringLiteral("the object's picture at %1 dpi").arg(request.dpi) : png,
                 QString::number(share * 100, 'f', 0)));
}

void StageContext::render_pixels(const QString &id, const QString &target, int width, int height) const
{
    if (!toolcommands::exportable_id(id) && !documents.contains(id))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    // A batch program renders at the one resolution it was started with; an exact size is asked of
    // a program of its own.
    const QString drawing = documents.value(id, request.inputfile);
    make_with_tool(QStringLiteral("png"), target, [&](const QString &out) {
        return toolcommands::inkscape_render_pixels(request.inkscape_path, toolcommands::document_id(id), width, height,
                                                    out, drawing);
    });
}

void StageContext::natural_size(const QString &id, int *width, int *height) const
{
    // Rendered for each object in a place of its own: two IDs may share a file stem.
    const QString png = names.screen_rendering(id, QStringLiteral("natural.png"));
    if (!QFileInfo(png).isFile()) {
        QDir().mkpath(QFileInfo(png).path());
        render(QStringLiteral("png"), id, png);
    }
    if (!screenimages::png_size(png, width, height))
        throw TesviraOutputError(QStringLiteral("Cannot read the size of %1").arg(png));
}

void StageContext::place_png(const QString &source, const QString &target) const
{
    if (!request.optimize) {
        StagedFile::copy(source, target);
        return;
    }
    make_with_tool(QStringLiteral("png"), target, [&](const QString &out) {
        QFile::remove(out);
        return toolcommands::png_optimizer(QStringLiteral("optipng"), out, source);
    });
}

void StageContext::make_with_tool(const QString &type, const QString &target,
                                  const std::function<QStringList(const QString &)> &command) const
{
    PerObjectRenderer::make_with_program(type, target, command, log, &children);
}

std::unique_lock<std::mutex> StageContext::lock_stem(const QString &id)
{
    const QString stem = OutputNames::file_stem(id);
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

void StageContext::add_booklet_page(const QString &id, const QString &page)
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    pages.append({id, names.booklet_order(id), page});
}

QList<StageContext::BookletPage> StageContext::booklet_pages() const
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    return pages;
}

QPair<QString, QString> StageContext::describe_failure(std::exception_ptr error) const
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
