/*
 * Renders an object's PNG at each size, encodes JPG and WebP from it and reports every output as
 * made, kept or failed. make() handles one object under its stem lock: it stops early when all
 * files are up to date, else it calls make_at() for each step of sizes(). Failures of single
 * outputs are gathered with their place in the run's outputs, so that they can be put in that
 * order at the end. overview_pictures() is a separate path that sends one rendering per ID to the
 * worker pool and collects the results itself.
 */
#include "engine/run/rasterstage.h"

#include "engine/error.h"
#include "engine/files/rasterimage.h"
#include "engine/files/screenimages.h"
#include "engine/files/stagedfile.h"
#include "engine/process/exportlog.h"
#include "engine/run/completionqueue.h"
#include "engine/run/workerpool.h"

#include <algorithm>
#include <optional>

namespace {

// JPG and WebP are encoded from the PNG before it is copied into place.
const Format made_order[] = {Format::Jpg, Format::Webp, Format::Png};

}  // namespace

QString RasterStage::label() const
{
    QStringList labels;
    for (const Format format : context.request.formats.list())
        if (context.request.row(format).stage == Stage::Raster)
            labels << QLatin1String(context.request.row(format).failure);
    return labels.join(QLatin1Char('+'));
}

void RasterStage::make(const QString &id, Outcome &outcome)
{
    // Checked before the lock is taken, so a cancelled task does not first wait for it.
    if (context.cancel)
        throw TesviraCancelException(label(), id);
    // Held until make() returns, so the check for up-to-date files, the rendering and the writing
    // all happen under the one lock.
    const auto stem_lock = context.lock_stem(id);
    // For an object without raster outputs this is empty. all_of() is then true, and the object
    // counts as up to date with nothing rendered.
    const std::vector<int> places = context.outputs.of(id, Stage::Raster);

    // Every raster file of the object up to date: nothing to render.
    if (std::all_of(places.cbegin(), places.cend(),
                    [this](int place) { return context.up_to_date(context.outputs.at(place).path); })) {
        // Goes by size first and then by made_order, so kept files are reported in the order in
        // which they would have been made. Scale and pixels are compared exactly: the outputs have
        // to carry the very values sizes() gives.
        for (const auto &[scale, pixels] : sizes())
            for (const Format format : made_order)
                for (const int place : places) {
                    const RunOutput &output = context.outputs.at(place);
                    if (output.format == format && output.scale == scale && output.pixels == pixels) {
                        context.output_kept(output.progress, output.path);
                        break;
                    }
                }
        outcome.result = QStringLiteral("up to date");
        return;
    }

    QStringList results;
    Failures failures;
    const std::vector<std::pair<double, int>> steps = sizes();
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto [scale, pixels] = steps[i];
        // The first size failing to render fails the task as a whole, as a run of one size always
        // has; a later one costs its own files only.
        if (i == 0) {
            results << make_at(id, scale, pixels, places, failures);
            continue;
        }
        // The check for a cancel stands inside the try on purpose of the result: sizes already
        // made stay reported, and each size still to come lists its outputs as failed instead of
        // the whole task failing.
        try {
            if (context.cancel)
                throw TesviraCancelException(label(), id);
            results << make_at(id, scale, pixels, places, failures);
        } catch (...) {
            const QString reason = context.describe_failure(std::current_exception()).second;
            // One failure for each output of this size. A rendering that throws has not yet
            // recorded any failure of its own in make_at(), so none is listed twice.
            for (const int place : places) {
                const RunOutput &output = context.outputs.at(place);
                if (output.scale == scale && output.pixels == pixels)
                    failures.push_back(
                        {place, {id, output.failure, context.names.reason_for(output.failure, id, reason)}});
            }
        }
    }
    // Listed in the run's order of outputs, as a whole failure lists them.
    std::stable_sort(failures.begin(), failures.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // The places have served for the sorting; the outcome takes the failures alone.
    for (const auto &failure : failures)
        outcome.format_failures << failure.second;
    outcome.result = results.join(QLatin1Char(' '));
}

std::vector<std::pair<double, int>> RasterStage::sizes() const
{
    // The scales 1 and 2 without exact sizes give (1, 0) and (2, 0); the exact sizes 16 and 32
    // give (1, 16) and (1, 32), and the scales are then not used. A pixels value of 0 means "by
    // scale", which is why RequestCheck refuses exact sizes below 1.
    std::vector<std::pair<double, int>> steps;
    if (context.request.sizes.empty())
        for (const double scale : context.request.scales)
            steps.emplace_back(scale, 0);
    for (const int pixels : context.request.sizes)
        steps.emplace_back(1.0, pixels);
    return steps;
}

QString RasterStage::make_at(const QString &id, double scale, int pixels, const std::vector<int> &places,
                             Failures &failures)
{
    const ExportRequest &request = context.request;
    const QString png = context.names.rendered_png(id, scale, pixels);
    // Nothing around the rendering catches here: without its PNG no format of this size can be
    // made, so the exception goes to make(), which decides between failing the task and failing
    // this size.
    if (pixels == 0) {
        context.render(QStringLiteral("png"), id, png, request.dpi_at(scale));
    } else {
        int width = 0;
        int height = 0;
        // The natural size supplies the proportions; pixels gives only the longer side, while the
        // rendering needs both.
        context.natural_size(id, &width, &height);
        screenimages::fit_longer_side(width, height, pixels, &width, &height);
        context.render_pixels(id, png, width, height);
    }
    QString result = png + QStringLiteral(" processed!");

    // Gives -1 when the run has no output of this format at this size. wanted() then answers false
    // and the local make() returns without a report.
    const auto place_of = [&](Format format) {
        for (const int place : places)
            if (context.outputs.at(place).format == format && context.outputs.at(place).scale == scale
                && context.outputs.at(place).pixels == pixels)
                return place;
        return -1;
    };
    // One format that cannot be made (a full disk, an image too large for WebP) costs that format
    // only: the ones made before and after it stay made.
    const auto fail = [&](int place, std::exception_ptr error) {
        const QString &label = context.outputs.at(place).failure;
        failures.push_back(
            {place, {id, label, context.names.reason_for(label, id, context.describe_failure(error).second)}});
    };
    // Called for a size of which some files may still be up to date: those are reported as kept
    // and not written again. A file is reported as made only after write has returned, so an
    // exception from it leads to a failure and not to both.
    const auto make = [&](Format format, const std::function<void(const QString &)> &write) {
        const int place = place_of(format);
        if (place < 0)
            return;
        const RunOutput &output = context.outputs.at(place);
        try {
            if (context.up_to_date(output.path)) {
                context.output_kept(output.progress, output.path);
                return;
            }
            write(output.path);
            context.output_made(output.progress, output.path);
        } catch (...) {
            fail(place, std::current_exception());
        }
    };
    // Decoded once for every encoder.
    const auto wanted = [&](Format format) {
        const int place = place_of(format);
        return place >= 0 && !context.up_to_date(context.outputs.at(place).path);
    };
    // When both encoded formats are up to date or not asked for, the PNG is not decoded at all.
    const bool encoded = wanted(Format::Jpg) || wanted(Format::Webp);
    std::optional<RasterImage> image;
    if (encoded) {
        try {
            image.emplace(RasterImage::from_png(png));
        } catch (...) {
            // Both encoded formats depend on the decoded image, so each one the run has is
            // reported as failed. The exception goes no further, and the PNG can still be put in
            // place.
            for (const Format format : {Format::Jpg, Format::Webp})
                if (place_of(format) >= 0)
                    fail(place_of(format), std::current_exception());
        }
    }
    // The files say the resolution they were rendered at, so they print at one size whatever their scale.
    const int dpi = request.dpi_at(scale);
    // Without an image to encode, those formats are up to date: make() keeps them and never encodes.
    if (image || !encoded) {
        make(Format::Jpg, [&](const QString &target) {
            image->save_jpeg(target, request.quality,
                             request.in_cmyk() ? RasterImage::ColourModel::CMYK : RasterImage::ColourModel::RGB, dpi,
                             request.optimize);
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        });
        make(Format::Webp, [&](const QString &target) {
            image->save_webp(target, request.quality, dpi);
            result += QStringLiteral(" dan ") + target + QStringLiteral(" processed!");
        });
    }
    // Stands outside the condition on the image, so a PNG that could not be decoded for the
    // encoders is still delivered.
    make(Format::Png, [&](const QString &target) { context.place_png(png, target); });
    return result;
}

void RasterStage::overview_pictures(WorkerPool &pool)
{
    const QStringList &ids = context.outputs.ids();
    // Lives on this method's stack while the tasks hold a reference to it. The method must
    // therefore not return before every task has pushed its result.
    CompletionQueue<QPair<QString, QString>> finished;  // (ID, error)
    for (const QString &id : ids)
        pool.submit([this, id, &finished] {
            // Both branches push one result, and the loop below counts on exactly one for each ID.
            // An exception leaving the task without a push would leave that loop short of a
            // result.
            try {
                if (context.cancel)
                    throw TesviraCancelException(QStringLiteral("overview"), id);
                const auto stem_lock = context.lock_stem(id);
                context.render(QStringLiteral("png"), id, context.names.rendered_png(id));
                finished.push({id, QString()});
            } catch (...) {
                // An empty text stands for success in the queue, so only a failure with a text
                // reaches the log.
                finished.push({id, context.describe_failure(std::current_exception()).first});
            }
        });
    for (int handled = 0; handled < ids.size(); ++handled) {
        // Results come in the order in which the tasks finish, not in that of the IDs, which is
        // why each carries its ID. The log lines are written from the calling thread.
        const QPair<QString, QString> outcome = finished.pop();
        if (!outcome.second.isEmpty())
            context.log.write_line(ExportLog::quoted(outcome.first) + QStringLiteral(" has no overview picture: ")
                                   + outcome.second);
    }
}
