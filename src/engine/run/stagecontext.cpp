/*
 * Holds what the stages of a run share: one renderer, the checks on rendered pictures, progress
 * reports, and the collected warnings, booklet pages and preflight results. open() has to come
 * before any rendering, because it creates the renderer, and close() drops it again. render() is
 * the main path: it turns away refused objects, renders, and for vector files that need it
 * compares the result with a PNG before giving it its final name. Stages may call in from several
 * threads, so the collected results are kept behind mutexes.
 */
#include "engine/run/stagecontext.h"

#include "engine/error.h"
#include "engine/files/blankpdf.h"
#include "engine/files/iccprofile.h"
#include "engine/files/pdfxfile.h"
#include "engine/files/pdfxpreflight.h"
#include "engine/files/picturecheck.h"
#include "engine/files/rasterimage.h"
#include "engine/files/screenimages.h"
#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/process/launcher.h"
#include "engine/process/toolprobe.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/renderer.h"
#include "engine/render/toolcommands.h"
#include "engine/run/runcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>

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
    // Objects with a document of their own: render() lets such an object through even when its id
    // contains ';', and the size query reads that document instead of the input file.
    this->documents = documents;
    Renderer::Setup setup;
    setup.inkscape = request.inkscape_path;
    setup.inputfile = request.inputfile;
    setup.dpi = request.dpi;
    setup.text_to_path = request.text_to_path;
    setup.log = &log;
    setup.children = &children;
    setup.documents = documents;
    setup.head_start = head_start;
    // One for every size: each command states its resolution.
    renderer = Renderer::create(request.render_mode, setup, workers);
    converter = std::make_unique<GhostscriptBatch>(request.ghostscript_path, names.ghostscript_folder(), log,
                                                   &children);
}

// Both render() and render_pixels() dereference the renderer, so neither may be called after this.
void StageContext::close() { renderer.reset(); }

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

bool StageContext::up_to_date(const QString &path) const
{
    // The plan and the cache are both optional; with neither, nothing counts as up to date and
    // everything is made.
    return (incremental && incremental->up_to_date(path)) || (cache && cache->taken(path));
}

bool StageContext::booklet_wanted() const
{
    // Here a missing plan means yes: the booklet is made whenever it is requested, unless the
    // cache already gave it.
    return request.has(Format::Booklet) && (!incremental || incremental->booklet_wanted())
           && !(cache && cache->taken(names.booklet()));
}

bool StageContext::page_wanted(const QString &id) const
{
    // A page is needed only for a booklet still to be made, so a booklet taken whole makes every
    // page unwanted.
    return booklet_wanted() && (!incremental || incremental->page_wanted(id)) && !(cache && cache->page_taken(id));
}

QString StageContext::refusal_of(const QString &id) const
{
    // Refusals known beforehand are read without a lock and so must not change while stages run.
    // Those found by check_blank() arrive during the run and need the mutex.
    const QString before = refused.value(id);
    if (!before.isEmpty())
        return before;
    std::lock_guard<std::mutex> guard(blank_mutex);
    return blanked.value(id);
}

void StageContext::warn(const QString &text) const
{
    log.write_line(text);
    std::lock_guard<std::mutex> guard(blank_mutex);
    found << text;
}

QStringList StageContext::warnings() const
{
    std::lock_guard<std::mutex> guard(blank_mutex);
    return found;
}

// Judges an object by the first PNG or PDF rendered of it; later files of the same object are not
// read again, and other types are not looked at.
void StageContext::check_blank(const QString &id, const QString &type, const QString &file) const
{
    const bool png = type == QLatin1String("png");
    if (!png && type != QLatin1String("pdf"))
        return;
    {
        // Looking up and marking happen under one lock, so two threads cannot both examine the
        // same object. The lock is released before the file is read, which would otherwise hold up
        // the other threads.
        std::lock_guard<std::mutex> guard(blank_mutex);
        if (blank_known.contains(id) || blank_checked.contains(id))
            return;
        blank_checked.insert(id);
    }
    // Read only up to the first visible row, or the first painting operator: a picture that shows
    // something costs next to nothing.
    if (png ? !RasterImage::fully_transparent(file) : !blankpdf::paints_nothing(file))
        return;
    // What the drawing tells of a blank picture is said before rendering; this is the rest (no fill
    // and no stroke, a switch choosing by language, a paint that draws nothing).
    const QString why = png ? QStringLiteral("every pixel Inkscape drew of it is transparent")
                            : QStringLiteral("Inkscape's PDF of it paints nothing");
    if (request.fail_blank) {
        // The reason is stored before the throw, so that refusal_of() turns away later renderings
        // of this object without starting Inkscape.
        const QString reason = QStringLiteral("its picture is blank: ") + why;
        {
            std::lock_guard<std::mutex> guard(blank_mutex);
            blanked.insert(id, reason);
        }
        throw TesviraOutputError(reason);
    }
    warn(QStringLiteral("'%1' comes out blank: %2").arg(id, why));
}

void StageContext::render(const QString &type, const QString &id, const QString &target, int dpi) const
{
    const QString refusal = refusal_of(id);
    if (!refusal.isEmpty())
        throw TesviraOutputError(refusal);
    // Inkscape reads ";" in --export-id as a list of IDs and would export other objects instead;
    // its own document gives the object another id.
    if (!toolcommands::exportable_id(id) && !documents.contains(id))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    // Zero stands for the run's own resolution: with 300 requested, a dpi of 0 renders at 300 and
    // a dpi of 600 at 600.
    const int resolution = dpi == 0 ? request.dpi : dpi;
    if (type == QLatin1String("png") && resolution > toolcommands::inkscape_max_dpi)
        throw TesviraOutputError(QStringLiteral("Inkscape renders a PNG at %1 dpi at most and writes nothing at %2 "
                                                "dpi: ask for a lower resolution or a smaller size")
                                     .arg(toolcommands::inkscape_max_dpi)
                                     .arg(resolution));
    Renderer &chosen = *renderer;
    const bool vector = type == QLatin1String("pdf") || type == QLatin1String("eps");
    // Only a PDF or EPS can take the checked path below, and then only when the request verifies
    // all vectors or this object is listed as fragile. Everything else is rendered straight to its
    // target.
    if (!vector || !(request.verify_vectors || fragile_vectors.contains(id))) {
        try {
            chosen.render_at(type, id, target, resolution);
            check_blank(id, type, target);
        } catch (const TesviraNothingDrawnError &error) {
            // Without a known cause the original error goes on unchanged.
            const QString why = why_nothing_drawn(id, resolution);
            if (why.isEmpty())
                throw;
            // The cause known, the general guess gives way to it.
            QString text = error.text();
            // The general guess is cut off at this phrase so that the message does not give two
            // explanations. Where the phrase is missing, lastIndexOf() returns -1 and the text
            // stays whole.
            const int guess = text.lastIndexOf(QLatin1String(", as it does for"));
            if (guess >= 0)
                text.truncate(guess);
            throw TesviraNothingDrawnError(text + QStringLiteral(": ") + why);
        }
        return;
    }
    // Under its final name only once it shows what the picture shows.
    // Inkscape goes by the suffix: the file keeps its own.
    const QFileInfo info(target);
    // For /a/b.pdf this gives /a/.unchecked-b.pdf: in the same folder, so the rename below does
    // not cross file systems.
    const QString unchecked = info.path() + QStringLiteral("/.unchecked-") + info.fileName();
    chosen.render_at(type, id, unchecked, resolution);
    const Format format = type == QLatin1String("pdf") ? Format::Pdf : Format::Eps;
    try {
        // A message names the requested output where there is one, since the target may be only an
        // intermediate file.
        check_picture(type, id, unchecked, request.has(format) ? names.file(format, id) : target);
    } catch (...) {
        QFile::remove(unchecked);
        throw;
    }
    // std::rename() replaces an existing target on POSIX systems, where QFile::rename() would
    // refuse.
    if (std::rename(QFile::encodeName(unchecked).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(unchecked);
        throw TesviraFileError(QStringLiteral("Cannot rename %1 to %2").arg(unchecked, target));
    }
    check_blank(id, type, target);
}

QString StageContext::why_nothing_drawn(const QString &id, int dpi) const
{
    // A cause found beforehand saves the query to Inkscape.
    const QString known = causes.value(id);
    if (!known.isEmpty())
        return known;
    // Asked only once an object came out empty: a run whose objects all draw never pays for it.
    QTemporaryFile answer(names.ghostscript_folder() + QStringLiteral("/query-XXXXXX"));
    // The folder has to exist before the temporary file can open in it, and the order of the two
    // tests sees to that. A failure costs only the explanation: the empty result makes render()
    // pass on the original error.
    if (!QDir().mkpath(names.ghostscript_folder()) || !answer.open())
        return QString();
    try {
        const QStringList args = toolcommands::inkscape_query_size(request.inkscape_path, id,
                                                                   documents.value(id, request.inputfile));
        if (launch_and_wait(args, answer.handle(), &children) != 0)
            return QString();
    } catch (const BaseTesviraException &) {
        return QString();
    }
    // The child wrote through this file's handle, so reading has to start again from the
    // beginning.
    answer.seek(0);
    QList<double> sizes;
    // Lines that are not plain numbers are skipped; the first two numbers are taken as width and
    // height.
    for (const QByteArray &line : answer.readAll().split('\n')) {
        bool number = false;
        const double value = line.trimmed().toDouble(&number);
        if (number)
            sizes << value;
    }
    // Inkscape answers 0 x 0 for an object without a box.
    if (sizes.size() < 2 || (sizes[0] <= 0 && sizes[1] <= 0))
        return QStringLiteral(
            "it has nothing Inkscape can draw (an empty group, or a text with no character its "
            "font can show)");
    // Inkscape rounds the object's size in pixels and writes nothing when a side comes to 0.
    const double width = sizes[0] * dpi / 96.0;
    const double height = sizes[1] * dpi / 96.0;
    // Sizes come in units of 1/96 inch. A width of 0.1 at 300 dpi is 0.31 px and rounds to 0,
    // while at 800 dpi it is 0.83 px and rounds to 1. The hint about a higher resolution is
    // therefore left out when a side is exactly 0, which no resolution enlarges.
    if (std::lround(width) < 1 || std::lround(height) < 1)
        return QStringLiteral("it measures %1 x %2 px at %3 dpi, less than a pixel across%4")
            .arg(width, 0, 'g', 3)
            .arg(height, 0, 'g', 3)
            .arg(dpi)
            .arg(sizes[0] > 0 && sizes[1] > 0 ? QStringLiteral(" (a higher resolution may show it)") : QString());
    // The size explains nothing, so no cause is given.
    return QString();
}

// Has Ghostscript draw the vector file and compares that with Inkscape's PNG of the same object.
// Returning means the file may keep its place; too large a difference throws.
void StageContext::check_picture(const QString &type, const QString &id, const QString &file,
                                 const QString &shown_as) const
{
    // The picture at the run's resolution, made once for both vector files; the run's own PNG
    // would do where it has one, but it may be scaled, optimised or not yet made.
    const QString picture = names.screen_rendering(id, QStringLiteral("picture.png"));
    if (!QFileInfo(picture).isFile()) {
        QDir().mkpath(QFileInfo(picture).path());
        // Goes to the renderer directly, without the refusals and the blank check of render(). It
        // draws at the resolution given in open(), the same request.dpi that Ghostscript gets
        // below, so that the two pictures can be compared pixel by pixel.
        renderer->render(QStringLiteral("png"), id, picture);
    }
    // The type is in the name, so the drawings of an object's PDF and EPS do not overwrite each
    // other.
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
        // Only a failed launch is let through this way; an error of another kind leaves the method
        // and fails the file.
        log.write_line(QStringLiteral("%1 is not checked against its picture: %2").arg(shown_as, error.text()));
        return;
    }
    const double share = PictureCheck::difference(RasterImage::from_png(picture), RasterImage::from_png(drawn));
    // The share is a fraction: 0.034 is logged as 3.4%, and rounded to 3% in the refusal below.
    log.write_line(QStringLiteral("%1 checked against its picture: %2% of the pixels differ")
                       .arg(shown_as)
                       .arg(share * 100, 0, 'f', 1));
    // A share exactly at the tolerance still passes.
    if (share <= PictureCheck::tolerance)
        return;
    // The message points to the PNG the user asked for, or describes the picture by its resolution
    // when no PNG was requested.
    const QString png = request.has(Format::Png) ? names.file(Format::Png, id) : QString();
    throw TesviraOutputError(
        QStringLiteral("%1 does not show what %2 shows (%3% of the pixels differ): Inkscape drew it wrong")
            .arg(shown_as, png.isEmpty() ? QStringLiteral("the object's picture at %1 dpi").arg(request.dpi) : png,
                 QString::number(share * 100, 'f', 0)));
}

void StageContext::render_pixels(const QString &id, const QString &target, int width, int height) const
{
    // The same refusals as in render(), but no check for blankness and no limit on the resolution,
    // since the size is given in pixels.
    const QString refusal = refusal_of(id);
    if (!refusal.isEmpty())
        throw TesviraOutputError(refusal);
    if (!toolcommands::exportable_id(id) && !documents.contains(id))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    // Any renderer will do: the size in pixels takes the place of its resolution.
    renderer->render_pixels(id, target, width, height);
}

void StageContext::natural_size(const QString &id, int *width, int *height) const
{
    // Rendered for each object in a place of its own: two IDs may share a file stem.
    const QString png = names.screen_rendering(id, QStringLiteral("natural.png"));
    if (!QFileInfo(png).isFile()) {
        QDir().mkpath(QFileInfo(png).path());
        // Through render(), so a refused or blank object is caught here, before any scaled picture
        // is made from it.
        render(QStringLiteral("png"), id, png);
    }
    // Read from the rendered picture, so the size is in whole pixels at the run's resolution.
    if (!screenimages::png_size(png, width, height))
        throw TesviraOutputError(QStringLiteral("Cannot read the size of %1").arg(png));
}

void StageContext::place_png(const QString &source, const QString &target) const
{
    if (!request.optimize) {
        StagedFile::copy(source, target);
        return;
    }
    // The one the run's check probed; a run that probed nothing lets the launcher look it up.
    const QString found = toolprobe::optipng_program(request.optipng_path);
    const QString optipng = found.isEmpty() ? QStringLiteral("optipng") : found;
    make_with_tool(QStringLiteral("png"), target, [&](const QString &out) {
        // Whatever lies at the output path is removed first, so the optimiser starts without an
        // existing output file.
        QFile::remove(out);
        return toolcommands::png_optimizer(optipng, out, source);
    });
}

void StageContext::make_with_tool(const QString &type, const QString &target,
                                  const std::function<QStringList(const QString &)> &command) const
{
    PerObjectRenderer::make_with_program(type, target, command, log, &children);
}

// Makes objects with the same file stem wait for each other, while others go on. The mutex is not
// recursive: a thread holding a stem must not ask for it again.
std::unique_lock<std::mutex> StageContext::lock_stem(const QString &id)
{
    const QString stem = OutputNames::file_stem(id);
    std::mutex *stem_mutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(stem_locks_mutex);
        // The map holds pointers, so a mutex stays at its address when other stems are added, and
        // the raw pointer below remains good.
        std::unique_ptr<std::mutex> &slot = stem_locks[stem];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        stem_mutex = slot.get();
    }
    // Waited for only after the map's lock is released; otherwise one busy stem would block the
    // lookup for all the others.
    return std::unique_lock<std::mutex>(*stem_mutex);
}

void StageContext::add_booklet_page(const QString &id, const QString &page)
{
    // Stored before the lock is taken, so that a slow cache folder does not hold up other threads
    // adding pages. put_page() itself leaves out a page that came from the cache.
    if (cache)
        cache->put_page(id, page);
    std::lock_guard<std::mutex> guard(pages_mutex);
    // Pages arrive in the order the objects finish, so each carries its place in the booklet.
    pages.append({id, names.booklet_order(id), page});
}

QList<StageContext::BookletPage> StageContext::booklet_pages() const
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    // Returned as a copy, which the caller can walk through without the lock.
    return pages;
}

// Gives two texts: what the exception says, and the reason to record for the failure. They differ
// only when the run was cancelled.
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

void StageContext::add_preflight(const QString &path, const QStringList &problems)
{
    // The same mutex guards the preflight results and the booklet pages.
    std::lock_guard<std::mutex> lock(pages_mutex);
    checked.append({path, problems});
}

QList<PreflightResult> StageContext::preflights() const
{
    std::lock_guard<std::mutex> lock(pages_mutex);
    return checked;
}

const PdfxFile *StageContext::print_ready() const
{
    // Null unless the request is for PDF/X and in CMYK, so callers have to test for it or know the
    // request.
    if (!request.pdfx || !request.in_cmyk())
        return nullptr;
    std::lock_guard<std::mutex> lock(print_mutex);
    // Built on the first call and shared after that, so the profile is read once. If reading it
    // throws, nothing is stored and the next call tries again.
    if (!print) {
        const IccProfile profile = IccProfile::read(request.output_profile);
        print = std::make_unique<PdfxFile>(
            PdfxSettings{profile.bytes(), profile.description(), request.bleed, request.crop_marks});
    }
    return print.get();
}

QString StageContext::title_of(const QString &id) const
{
    const QString label = outputs.labels().value(id);
    // An object without a label is titled by its id.
    return label.isEmpty() ? id : label;
}

void StageContext::make_print_ready(const QString &id, const QString &source, const QString &page,
                                    const QString &target)
{
    // Dereferenced without a test, so this may be called only where print_ready() gives an object.
    // The page is checked where it lies, but its result is recorded under the target's name.
    print_ready()->make(source, page, title_of(id));
    preflight(page, target);
}

void StageContext::preflight(const QString &path, const QString &recorded_as)
{
    const QStringList problems = pdfxpreflight::problems(path, request.dpi);
    // Recorded before the throw, so a file that fails is listed with its problems; one that passes
    // is listed with none.
    add_preflight(recorded_as, problems);
    if (!problems.isEmpty())
        throw TesviraOutputError(QStringLiteral("%1 fails the print preflight: %2")
                                     .arg(QFileInfo(recorded_as).fileName(), problems.join(QStringLiteral("; "))));
}
