#include "engine/run/tesvirathread.h"

#include "engine/error.h"
#include "engine/run/exportlog.h"
#include "engine/render/ghostscriptbatch.h"
#include "engine/files/objectfiles.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/files/rasterimage.h"
#include "engine/render/renderer.h"
#include "engine/files/stagedfile.h"
#include "engine/render/toolcommands.h"
#include "engine/run/workerpool.h"
#include "engine/files/sorter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <optional>

using objectfiles::file_stem;

namespace {

const QString sep = QString(QDir::separator());

// Finished tasks in the order they finish.
template <typename T>
class CompletionQueue
{
public:
    void push(T item)
    {
        // Signalled under the lock: the stage may end and destroy the queue as soon as it has popped
        // the last item, so no worker may still be signalling it by then.
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(std::move(item));
        ready.notify_one();
    }

    T pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return !items.empty(); });
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
};

QString failure_list_text(const ExportFailureList &failures)
{
    QStringList records;
    for (const ExportFailure &failure : failures)
        records << QStringLiteral("(%1, %2)").arg(ExportLog::quoted(failure.id), ExportLog::quoted(failure.format));
    return QLatin1Char('[') + records.join(QLatin1String(", ")) + QLatin1Char(']');
}


QString error_report(const std::exception &error)
{
    const auto *own = dynamic_cast<const BaseTesviraException *>(&error);
    return QStringLiteral("%1: %2").arg(QLatin1String(own ? own->kind() : "Error"), QString::fromUtf8(error.what()));
}

}  // namespace

TesviraThread::TesviraThread(const ExportRequest &options, const TesviraExportPlan &plan,
                             const QString &tempdir, ExportLog &log, QObject *parent)
    : QThread(parent),
      inkscape(options.inkscape_path),
      gs_binary(options.ghostscript_path),
      colourspace(options.colourspace),
      outputdir(options.outputdir),
      dpi(options.dpi),
      quality(options.quality),
      inputfile(options.inputfile),
      pattern(options.pattern),
      with_png(options.with_png),
      with_jpg(options.with_jpg),
      with_webp(options.with_webp),
      with_svg(options.with_svg),
      with_eps(options.with_eps),
      with_pdf(options.with_pdf),
      with_booklet(options.with_booklet),
      with_zip(options.with_zip),
      num_threads(std::clamp(options.threads, 1, 16)),
      ids_to_process(plan.ids_to_process),
      use_bitmapPNG(plan.use_bitmapPNG),
      eps_useCMYK(plan.eps_useCMYK),
      tempdir(tempdir),
      render_mode(options.render_mode),
      pdf_dir(tempdir + sep + QStringLiteral("pdf")),
      cmyk_pagedir(tempdir + sep + QStringLiteral("cmyk-pages")),
      log(log)
{
    for (int i = 0; i < ids_to_process.size(); ++i)
        place_of.insert(ids_to_process[i], i + 1);
    // export_finished crosses threads as a queued signal, which needs the list type by this name.
    qRegisterMetaType<ExportFailureList>("ExportFailureList");
}

bool TesviraThread::wait(unsigned long time)
{
    if (!QThread::wait(time))
        return false;
    const std::lock_guard<std::mutex> ended(running_mutex);
    return true;
}

TesviraThread::~TesviraThread()
{
    stop();
    wait();
}

void TesviraThread::stop()
{
    cancel = true;
    children.terminate_all();
}

QStringList TesviraThread::files_made() const
{
    std::lock_guard<std::mutex> guard(made_mutex);
    return made;
}

void TesviraThread::record_made(const QString &path)
{
    std::lock_guard<std::mutex> guard(made_mutex);
    made << path;
}

void TesviraThread::output_made(const QString &progress_text, const QString &path)
{
    record_made(path);
    emit export_format_complete(progress_text);
}

void TesviraThread::run()
{
    const std::lock_guard<std::mutex> running(running_mutex);
    // The cancel flag is not cleared here: a job runs once, and a Cancel pressed between start()
    // and this line must still count.
    id_not_processed.clear();
    time_counter.start();

    {
        Renderer::Setup setup;
        setup.inkscape = inkscape;
        setup.inputfile = inputfile;
        setup.dpi = dpi;
        setup.log = &log;
        setup.children = &children;
        renderer = Renderer::create(render_mode, setup, num_threads);
        ghostscript = std::make_unique<GhostscriptBatch>(gs_binary, tempdir + sep + QStringLiteral("ghostscript"), log,
                                                         &children);
        WorkerPool pool(num_threads);
        if (use_bitmapPNG)
            run_stage(pool, Stage::Raster);
        // The CMYK EPS comes from an EPS of its own, so the PDF stage runs for PDFs and pages only.
        QStringList rendered;
        if (with_pdf || with_booklet)
            rendered = run_stage(pool, Stage::Pdf);
        if (in_cmyk())
            run_cmyk_stage(pool, rendered);
        if (with_eps && !eps_useCMYK)
            run_stage(pool, Stage::Eps);
        if (with_svg)
            run_stage(pool, Stage::Svg);
    }
    // The pool has joined its workers: no task uses the renderer any more.
    renderer.reset();

    log.write_line(QStringLiteral("Failed task to finish:  ") + failure_list_text(id_not_processed));

    if (with_booklet) {
        try {
            execute_task_booklet();
        } catch (const std::exception &error) {
            log.write_line(error_report(error));
            id_not_processed.append({QStringLiteral("Booklets"), QStringLiteral("pdf booklet"),
                                     describe_failure(std::current_exception()).second});
        }
    }
    if (with_zip) {
        log.write_line(QStringLiteral("Zipping files ..."));
        try {
            execute_task_zip();
        } catch (const std::exception &error) {
            log.write_line(error_report(error));
            id_not_processed.append(
                {QStringLiteral("Zipfiles"), QStringLiteral("zip"), describe_failure(std::current_exception()).second});
        }
    }

    const int failed = id_not_processed.size();
    emit export_finished(id_not_processed, time_counter.get_elapsed_time());
    log.write_line(QStringLiteral("----------"));
    log.write_line(QStringLiteral("Failed: %1 ").arg(failed));
}

// ---- Stages -------------------------------------------------------------------------------------

QStringList TesviraThread::run_stage(WorkerPool &pool, Stage stage)
{
    CompletionQueue<TaskOutcome> finished;
    for (const QString &id : ids_to_process)
        pool.submit([this, stage, id, &finished] { finished.push(run_task(stage, id)); });

    QSet<QString> succeeded;
    for (int handled = 0; handled < ids_to_process.size(); ++handled) {
        const TaskOutcome outcome = finished.pop();
        const QString who = ExportLog::quoted(outcome.id);
        if (outcome.failed) {
            id_not_processed += failure_records(stage, outcome);
            log.write_line(who + QStringLiteral(" generated an exception: ") + outcome.error);
        } else {
            succeeded.insert(outcome.id);
            log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
    QStringList in_order;
    for (const QString &id : ids_to_process)
        if (succeeded.contains(id))
            in_order << id;
    return in_order;
}

void TesviraThread::run_cmyk_stage(WorkerPool &pool, const QStringList &rendered)
{
    // Every object has a CMYK EPS to make; only those whose PDF was rendered have a page to convert.
    const QStringList objects = eps_useCMYK ? ids_to_process : rendered;
    if (objects.isEmpty())
        return;
    const QSet<QString> with_page(rendered.cbegin(), rendered.cend());
    // Groups large enough that Ghostscript's start-up is paid rarely, small enough that every worker
    // gets work and progress keeps moving. One object per group converts one file per run.
    const int group = render_mode == RenderMode::Batch
                          ? std::clamp((static_cast<int>(objects.size()) + num_threads - 1) / num_threads, 1, 25)
                          : 1;
    CompletionQueue<QList<CmykOutcome>> finished;
    int groups = 0;
    for (int first = 0; first < objects.size(); first += group, ++groups) {
        const QStringList ids = objects.mid(first, group);
        pool.submit([this, ids, &with_page, &finished] { finished.push(execute_task_cmyk(ids, with_page)); });
    }
    for (int handled = 0; handled < groups; ++handled) {
        for (const CmykOutcome &outcome : finished.pop()) {
            const QString who = ExportLog::quoted(outcome.id);
            id_not_processed += outcome.failures;
            for (const QString &error : outcome.errors)
                log.write_line(who + QStringLiteral(" generated an exception: ") + error);
            if (outcome.errors.isEmpty())
                log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
}

TesviraThread::TaskOutcome TesviraThread::run_task(Stage stage, const QString &id)
{
    TaskOutcome outcome;
    outcome.id = id;
    try {
        switch (stage) {
        case Stage::Raster:
            outcome.result = execute_task_png(id, &outcome.format_failures);
            if (!outcome.format_failures.isEmpty()) {
                QStringList errors;
                for (const ExportFailure &failure : outcome.format_failures)
                    errors << failure.reason;
                outcome.failed = true;
                outcome.error = errors.join(QLatin1String("; "));
            }
            break;
        case Stage::Pdf: outcome.result = execute_task_pdf(id, &outcome.page_added); break;
        case Stage::Eps: outcome.result = execute_task_eps(id); break;
        case Stage::Svg: outcome.result = execute_task_svg(id); break;
        }
    } catch (...) {
        outcome.failed = true;
        const QPair<QString, QString> failure = describe_failure(std::current_exception());
        outcome.error = failure.first;
        outcome.reason = failure.second;
    }
    return outcome;
}

QPair<QString, QString> TesviraThread::describe_failure(std::exception_ptr error) const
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

// A task that failed as a whole stands for every output it was to make; a raster task that failed
// after its rendering, only for the formats that failed. The PDF stage also runs for the booklet and
// for EPS in CMYK, so it names those outputs as well: "eps" when EPS was chosen in CMYK (made from
// the PDF that failed) and "booklet page" when the task failed before its page joined the booklet.
ExportFailureList TesviraThread::failure_records(Stage stage, const TaskOutcome &outcome) const
{
    if (!outcome.format_failures.isEmpty())
        return outcome.format_failures;
    QStringList labels;
    switch (stage) {
    case Stage::Raster:
        if (with_png)
            labels << QStringLiteral("png");
        if (with_jpg)
            labels << QStringLiteral("jpg");
        if (with_webp)
            labels << QStringLiteral("webp");
        break;
    case Stage::Pdf:
        if (with_pdf)
            labels << QStringLiteral("pdf");
        if (with_booklet && !outcome.page_added)
            labels << QStringLiteral("booklet page");
        break;
    case Stage::Eps: labels << QStringLiteral("eps"); break;
    case Stage::Svg: labels << QStringLiteral("svg"); break;
    }
    ExportFailureList records;
    for (const QString &label : labels)
        records.append({outcome.id, label, reason_for(label, outcome.id, outcome.reason)});
    return records;
}

QString TesviraThread::output_named(const QString &label, const QString &id) const
{
    const QString stem = file_stem(id);
    if (label == QLatin1String("png"))
        return output_path(QStringLiteral("PNG"), stem + QStringLiteral(".png"));
    if (label == QLatin1String("jpg"))
        return in_cmyk() ? output_path(QStringLiteral("JPG-CMYK"), stem + QStringLiteral("-CMYK.jpg"))
                         : output_path(QStringLiteral("JPG"), stem + QStringLiteral(".jpg"));
    if (label == QLatin1String("webp"))
        return output_path(QStringLiteral("WEBP"), stem + QStringLiteral(".webp"));
    if (label == QLatin1String("pdf"))
        return in_cmyk() ? output_path(QStringLiteral("PDF-CMYK"), stem + QStringLiteral("-CMYK.pdf"))
                         : output_path(QStringLiteral("PDF"), stem + QStringLiteral(".pdf"));
    if (label == QLatin1String("eps"))
        return eps_useCMYK ? output_path(QStringLiteral("EPS-CMYK"), stem + QStringLiteral("-CMYK.eps"))
                           : output_path(QStringLiteral("EPS"), stem + QStringLiteral(".eps"));
    if (label == QLatin1String("svg"))
        return outputdir + sep + QStringLiteral("SVG/") + stem + QStringLiteral(".svg");  // "/" on every platform
    if (label == QLatin1String("booklet page"))
        return QStringLiteral("the page of %1 in %2").arg(id, booklet_path());
    return id;
}

QString TesviraThread::reason_for(const QString &label, const QString &id, const QString &reason) const
{
    struct Temporary {
        QString path;
        QString told_as;
    };
    const Temporary temporaries[] = {
        {rendered_png(id), QStringLiteral("the rendered PNG")},
        {pdf_source(id), QStringLiteral("the rendered PDF")},
        {cmyk_page(id), QStringLiteral("the CMYK page")},
        {rendered_eps(id), QStringLiteral("the rendered EPS")},
    };
    for (const Temporary &temporary : temporaries) {
        if (!reason.contains(temporary.path))
            continue;
        QString told = reason;
        told.replace(temporary.path, temporary.told_as);
        return QStringLiteral("Cannot make ") + output_named(label, id) + QStringLiteral(": ") + told;
    }
    return reason;
}

// ---- Outside programs ---------------------------------------------------------------------------

void TesviraThread::make_with_tool(const QString &type, const QString &target,
                                   const std::function<QStringList(const QString &)> &command)
{
    PerObjectRenderer::make_with_program(type, target, command, log, &children);
}

void TesviraThread::render(const QString &type, const QString &id, const QString &target) const
{
    // Inkscape reads ";" in --export-id as a list of IDs and would export other objects instead.
    if (id.contains(QLatin1Char(';')))
        throw TesviraOutputError(QStringLiteral("Inkscape cannot export an object whose id contains ';'"));
    renderer->render(type, id, target);
}

// ---- Tasks --------------------------------------------------------------------------------------

QString TesviraThread::raster_label() const
{
    QStringList formats;
    if (with_png)
        formats << QStringLiteral("png");
    if (with_jpg)
        formats << QStringLiteral("jpg");
    if (with_webp)
        formats << QStringLiteral("webp");
    return formats.join(QLatin1Char('+'));
}

QString TesviraThread::output_path(const QString &folder, const QString &file_name) const
{
    return outputdir + sep + folder + sep + file_name;
}

QString TesviraThread::rendered_png(const QString &id) const
{
    return tempdir + sep + file_stem(id) + QStringLiteral(".png");
}

QString TesviraThread::rendered_eps(const QString &id) const
{
    return QFileInfo(pdf_source(id)).path() + sep + file_stem(id) + QStringLiteral(".eps");
}

QString TesviraThread::booklet_path() const
{
    const QString suffix = in_cmyk() ? QStringLiteral("-booklet-cmyk.pdf") : QStringLiteral("-booklet.pdf");
    return output_path(in_cmyk() ? QStringLiteral("BOOKLET-CMYK") : QStringLiteral("BOOKLET"),
                       objectfiles::booklet_file_name(pattern, suffix));
}

std::unique_lock<std::mutex> TesviraThread::lock_stem(const QString &stem)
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

QString TesviraThread::pdf_source(const QString &id) const
{
    return pdf_dir + sep + QString::number(place_of.value(id)) + sep + file_stem(id) + QStringLiteral(".pdf");
}

QString TesviraThread::cmyk_page(const QString &id) const
{
    return cmyk_pagedir + sep + QString::number(place_of.value(id)) + sep + file_stem(id) + QStringLiteral("-cmyk.pdf");
}

void TesviraThread::add_booklet_page(const QString &name, const QString &page)
{
    std::lock_guard<std::mutex> guard(pages_mutex);
    booklet_pages.append({name, page});
}

QString TesviraThread::execute_task_png(const QString &id, ExportFailureList *format_failures)
{
    if (cancel)
        throw TesviraCancelException(raster_label(), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    const QString png = rendered_png(id);
    render(QStringLiteral("png"), id, png);
    QString result = png + QStringLiteral(" processed!");

    // One format that cannot be made (a full disk, an image too large for WebP) costs that format
    // only: the ones made before and after it stay made.
    const auto fail = [&](const QString &label, std::exception_ptr error) {
        format_failures->append({id, label, reason_for(label, id, describe_failure(error).second)});
    };
    const auto make = [&](const QString &label, const std::function<void()> &write) {
        try {
            write();
        } catch (...) {
            fail(label, std::current_exception());
        }
    };
    if (with_jpg || with_webp) {
        std::optional<RasterImage> image;
        std::exception_ptr unreadable;
        // Decoded once for both encoders.
        try {
            image.emplace(RasterImage::from_png(png));
        } catch (...) {
            unreadable = std::current_exception();
            if (with_jpg)
                fail(QStringLiteral("jpg"), unreadable);
            if (with_webp)
                fail(QStringLiteral("webp"), unreadable);
        }
        if (image && with_jpg) {
            make(QStringLiteral("jpg"), [&] {
                const QString target = output_named(QStringLiteral("jpg"), id);
                image->save_jpeg(target, quality,
                                 in_cmyk() ? RasterImage::ColourModel::CMYK : RasterImage::ColourModel::RGB, dpi);
                output_made(id + QStringLiteral(".jpg"), target);
                result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
            });
        }
        if (image && with_webp) {
            make(QStringLiteral("webp"), [&] {
                const QString target = output_named(QStringLiteral("webp"), id);
                image->save_webp(target, quality, dpi);
                output_made(id + QStringLiteral(".webp"), target);
                result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
            });
        }
    }
    if (with_png) {
        make(QStringLiteral("png"), [&] {
            const QString target = output_named(QStringLiteral("png"), id);
            StagedFile::copy(png, target);
            output_made(id + QStringLiteral(".png"), target);
        });
    }
    // Listed in the order png, jpg, webp, as a whole failure lists them.
    std::stable_sort(format_failures->begin(), format_failures->end(), [](const ExportFailure &a, const ExportFailure &b) {
        const auto rank = [](const QString &label) {
            return label == QLatin1String("png") ? 0 : label == QLatin1String("jpg") ? 1 : 2;
        };
        return rank(a.format) < rank(b.format);
    });
    return result;
}

QString TesviraThread::execute_task_pdf(const QString &id, bool *page_added)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("pdf"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    const QString pdf = pdf_source(id);
    QDir().mkpath(QFileInfo(pdf).path());
    render(QStringLiteral("pdf"), id, pdf);
    QString result = pdf + QStringLiteral(" processed!");
    emit export_format_complete(id + QStringLiteral(".pdf"));
    // In CMYK the PDF output, the booklet page and the EPS come from the CMYK stage.
    if (in_cmyk())
        return result;

    if (with_booklet) {
        add_booklet_page(stem + QStringLiteral(".pdf"), pdf);
        if (page_added)
            *page_added = true;
    }
    if (with_pdf) {
        const QString target = output_named(QStringLiteral("pdf"), id);
        StagedFile::copy(pdf, target);
        // Its progress text was the rendering's.
        record_made(target);
        result += QStringLiteral("PDF Done ") + target;
    }
    return result;
}

QList<TesviraThread::CmykOutcome> TesviraThread::execute_task_cmyk(const QStringList &ids,
                                                                   const QSet<QString> &with_page)
{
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
            failed[i].insert(label, {failure.first, reason_for(label, ids[i], failure.second)});
    };
    // Converts the objects at the places given in ids; one error entry per place, in that order.
    const auto convert = [&](GhostscriptBatch::Kind kind, const QString &format, const QList<int> &places,
                             const std::function<QString(const QString &)> &source_of,
                             const std::function<QString(const QString &)> &target_of) {
        QList<GhostscriptBatch::Conversion> conversions;
        for (const int i : places)
            conversions.append({source_of(ids[i]), target_of(ids[i])});
        if (!cancel)
            return ghostscript->convert(kind, conversions, render_mode == RenderMode::Batch);
        QList<std::exception_ptr> cancelled;
        for (const int i : places)
            cancelled << std::make_exception_ptr(TesviraCancelException(format, ids[i]));
        return cancelled;
    };
    QList<int> page_places;
    for (int i = 0; i < ids.size(); ++i)
        if (with_page.contains(ids[i]))
            page_places << i;

    // The CMYK page feeds the PDF output and the booklet.
    if ((with_pdf || with_booklet) && !page_places.isEmpty()) {
        QStringList labels;
        if (with_pdf)
            labels << QStringLiteral("pdf");
        if (with_booklet)
            labels << QStringLiteral("booklet page");
        const QList<std::exception_ptr> errors = convert(
            GhostscriptBatch::Kind::Pdf, QStringLiteral("pdf"), page_places,
            [this](const QString &id) { return pdf_source(id); },
            [this](const QString &id) {
                const QString page = cmyk_page(id);
                QDir().mkpath(QFileInfo(page).path());
                return page;
            });
        for (int k = 0; k < page_places.size(); ++k) {
            const int i = page_places[k];
            if (errors[k]) {
                fail(i, labels, errors[k]);
                continue;
            }
            const QString stem = file_stem(ids[i]);
            if (with_booklet)
                add_booklet_page(stem + QStringLiteral("-cmyk.pdf"), cmyk_page(ids[i]));
            if (with_pdf) {
                const QString target = output_named(QStringLiteral("pdf"), ids[i]);
                try {
                    StagedFile::copy(cmyk_page(ids[i]), target);
                    output_made(ids[i] + QStringLiteral("-CMYK.pdf"), target);
                    outcomes[i].result += QStringLiteral("PDF CMYK Done ") + target;
                } catch (...) {
                    fail(i, {QStringLiteral("pdf")}, std::current_exception());
                }
            }
        }
    }
    // From Inkscape's own EPS of the object, which has already dealt with its transparency
    // (toolcommands::ghostscript_cmyk_eps), and not from the CMYK PDF: one conversion, not two.
    if (eps_useCMYK) {
        const auto eps_source = [this](const QString &id) { return rendered_eps(id); };
        const auto eps_target = [this](const QString &id) { return output_named(QStringLiteral("eps"), id); };
        QList<int> rendered;
        for (int i = 0; i < ids.size(); ++i) {
            try {
                if (cancel)
                    throw TesviraCancelException(QStringLiteral("eps"), ids[i]);
                QDir().mkpath(QFileInfo(eps_source(ids[i])).path());
                render(QStringLiteral("eps"), ids[i], eps_source(ids[i]));
                rendered << i;
            } catch (...) {
                fail(i, {QStringLiteral("eps")}, std::current_exception());
            }
        }
        const QList<std::exception_ptr> errors =
            convert(GhostscriptBatch::Kind::Eps, QStringLiteral("eps"), rendered, eps_source, eps_target);
        for (int k = 0; k < rendered.size(); ++k) {
            const int i = rendered[k];
            if (errors[k]) {
                fail(i, {QStringLiteral("eps")}, errors[k]);
                continue;
            }
            const QString target = eps_target(ids[i]);
            output_made(ids[i] + QStringLiteral("-CMYK.eps"), target);
            outcomes[i].result += target + QStringLiteral(" processed!");
        }
    }

    for (int i = 0; i < ids.size(); ++i) {
        for (const QString &label : {QStringLiteral("pdf"), QStringLiteral("eps"), QStringLiteral("booklet page")}) {
            const auto found = failed[i].constFind(label);
            if (found != failed[i].cend())
                outcomes[i].failures.append({ids[i], label, found->second});
        }
    }
    return outcomes;
}

QString TesviraThread::execute_task_eps(const QString &id)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("eps"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    const QString target = output_named(QStringLiteral("eps"), id);
    render(QStringLiteral("eps"), id, target);
    output_made(id + QStringLiteral(".eps"), target);
    return target + QStringLiteral(" processed!");
}

QString TesviraThread::execute_task_svg(const QString &id)
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("svg"), id);
    const QString stem = file_stem(id);
    const auto stem_lock = lock_stem(stem);

    const QString target = output_named(QStringLiteral("svg"), id);
    render(QStringLiteral("svg"), id, target);
    output_made(id + QStringLiteral(".svg"), target);
    return target + QStringLiteral(" processed!");
}

// ---- Steps --------------------------------------------------------------------------------------

void TesviraThread::execute_task_booklet()
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("booklet"), QStringLiteral("Converting all objects to booklet"));
    const QString suffix = in_cmyk() ? QStringLiteral("-booklet-cmyk.pdf") : QStringLiteral("-booklet.pdf");
    const QString target = booklet_path();

    QStringList pages;
    {
        std::lock_guard<std::mutex> guard(pages_mutex);
        std::stable_sort(booklet_pages.begin(), booklet_pages.end(), [](const BookletPage &a, const BookletPage &b) {
            return natural_compare(a.name, b.name) < 0;
        });
        for (const BookletPage &page : booklet_pages)
            pages << page.path;
    }
    if (pages.isEmpty())
        throw TesviraOutputError(QStringLiteral("No page for the booklet %1").arg(target));
    make_with_tool(QStringLiteral("pdf"), target,
                   [&](const QString &out) { return toolcommands::ghostscript_booklet(gs_binary, out, pages); });
    output_made(pattern + suffix, target);
}

void TesviraThread::execute_task_zip()
{
    if (cancel)
        throw TesviraCancelException(QStringLiteral("zip"), QStringLiteral("Zipping all files"));
    const QString zipdir = outputdir + sep + QStringLiteral("ZIP");

    // An object whose every file failed in this run gets no archive: an empty one, or one of what
    // earlier runs left, would pass for this run's output. Its failures already tell why. A run that
    // makes no file of its own (the ZIP alone) still archives what the folder holds.
    QSet<QString> with_files;
    for (const QString &path : files_made())
        for (const QString &stem : objectfiles::owner_stems(QFileInfo(path).fileName()))
            with_files.insert(stem);
    QSet<QString> with_failures;
    for (const ExportFailure &failure : id_not_processed)
        with_failures.insert(file_stem(failure.id));
    QStringList stems;
    QHash<QString, QString> id_of;  // the first ID of each stem names its archive's failure
    for (const QString &id : ids_to_process) {
        const QString stem = file_stem(id);
        if (id_of.contains(stem))
            continue;
        id_of.insert(stem, id);
        if (with_files.contains(stem) || !with_failures.contains(stem))
            stems << stem;
        else
            log.write_line(QStringLiteral("No archive for %1: none of its files was made").arg(ExportLog::quoted(id)));
    }
    if (stems.isEmpty())
        return;
    // One archive that cannot be written costs that archive only.
    QSet<QString> failed;
    for (const objectfiles::ArchiveFailure &failure : objectfiles::write_archives(outputdir, zipdir, stems)) {
        log.write_line(QStringLiteral("TesviraFileError: ") + failure.error);
        id_not_processed.append({id_of.value(failure.stem), QStringLiteral("zip"), failure.error});
        failed.insert(failure.stem);
    }
    for (const QString &stem : stems)
        if (!failed.contains(stem))
            record_made(zipdir + sep + stem + QStringLiteral(".zip"));
    if (failed.size() < stems.size())
        emit export_format_complete(zipdir);
}
