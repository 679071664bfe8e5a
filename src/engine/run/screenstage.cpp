/*
 * Makes the files of an object's platform sets: scaled images, squares, icons and the JSON files
 * that list them. make() handles one object under the lock of its file stem, leaves early when
 * everything is up to date, has the natural-size picture rendered, and passes each remaining file
 * to make_file(). Intermediate pictures go to screen_rendering() paths, and only finished files to
 * the output paths. A failure in one file is recorded in the outcome and the loop carries on.
 */
#include "engine/run/screenstage.h"

#include "engine/error.h"
#include "engine/files/screenimages.h"
#include "engine/files/stagedfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// The target is handed over by commit() alone, so an exception while writing leaves before that
// step.
void write_json(const QJsonObject &json, const QString &target)
{
    StagedFile staged(target);
    staged.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    staged.commit();
}

}  // namespace

void ScreenStage::make(const QString &id, Outcome &outcome)
{
    if (context.cancel)
        throw TesviraCancelException(QStringLiteral("screens"), id);
    // Held until make() returns, so that two objects with the same file stem are not worked on at
    // once.
    const auto stem_lock = context.lock_stem(id);
    const std::vector<int> places = context.outputs.of(id, stage);
    // Asked for all files before anything is rendered, so an object with nothing to do costs no
    // Inkscape call. An object with no places ends here too.
    if (std::all_of(places.cbegin(), places.cend(),
                    [this](int place) { return context.up_to_date(context.outputs.at(place).path); })) {
        for (const int place : places)
            context.output_kept(context.outputs.at(place).progress, context.outputs.at(place).path);
        outcome.result = QStringLiteral("up to date");
        return;
    }

    int width = 0;
    int height = 0;
    // Besides giving the size, this leaves natural.png in place, which make_file() uses for images
    // of factor 1. It stands outside the try below, so a failure here leaves make().
    context.natural_size(id, &width, &height);
    QStringList made;
    for (const int place : places) {
        const RunOutput &output = context.outputs.at(place);
        try {
            // Thrown inside the try, so after a cancel this file and each one after it gets its
            // own failure entry.
            if (context.cancel)
                throw TesviraCancelException(QStringLiteral("screens"), id);
            if (context.up_to_date(output.path)) {
                context.output_kept(output.progress, output.path);
                continue;
            }
            make_file(id, output, width, height);
            context.output_made(output.progress, output.path);
            made << output.path;
        } catch (...) {
            // The exception becomes text here and goes no further, which lets the remaining files
            // be tried.
            const QString reason = context.describe_failure(std::current_exception()).second;
            outcome.format_failures << ExportFailure{id, output.failure,
                                                     context.names.reason_for(output.failure, id, reason)};
        }
    }
    outcome.result = made.join(QLatin1Char(' ')) + QStringLiteral(" processed!");
}

QStringList ScreenStage::failed_labels(const Outcome &outcome) const
{
    QStringList labels;
    // Several files of an object may share a failure label; each label is listed once.
    for (const int place : context.outputs.of(outcome.id, stage))
        if (!labels.contains(context.outputs.at(place).failure))
            labels << context.outputs.at(place).failure;
    return labels;
}

QString ScreenStage::square(const QString &id, int width, int height, int pixels)
{
    int fitted_width = 0;
    int fitted_height = 0;
    screenimages::fit_longer_side(width, height, pixels, &fitted_width, &fitted_height);
    // The pixel count is part of both names, so the sizes of one object do not overwrite each
    // other.
    const QString rendered = context.names.screen_rendering(id, QStringLiteral("fitted-%1.png").arg(pixels));
    const QString squared = context.names.screen_rendering(id, QStringLiteral("square-%1.png").arg(pixels));
    // Each size is drawn at its own size: a small icon scaled down from a large one loses its thin lines.
    context.render_pixels(id, rendered, fitted_width, fitted_height);
    screenimages::square_png(rendered, pixels, squared);
    return squared;
}

void ScreenStage::make_file(const QString &id, const RunOutput &output, int width, int height)
{
    const ScreenFile &file = output.screen;
    const OutputNames &names = context.names;
    QDir().mkpath(QFileInfo(output.path).path());
    switch (file.kind) {
    case ScreenFile::Kind::Image: {
        // Both sides are the object's own times the factor, so that 3x is exactly three times 1x.
        QString rendered = names.screen_rendering(id, QStringLiteral("natural.png"));
        // Factor 1 reuses the picture natural_size() left behind. Other factors are rendered anew:
        // 33 x 20 at factor 3 gives 99 x 60. The lower bound of 1 keeps a side from rounding to 0
        // pixels.
        if (file.factor != 1) {
            rendered = names.screen_rendering(id, QStringLiteral("times-%1.png").arg(file.factor));
            context.render_pixels(id, rendered, std::max(1, static_cast<int>(std::lround(width * file.factor))),
                                  std::max(1, static_cast<int>(std::lround(height * file.factor))));
        }
        context.place_png(rendered, output.path);
        break;
    }
    case ScreenFile::Kind::Square: context.place_png(square(id, width, height, file.pixels), output.path); break;
    case ScreenFile::Kind::Icon: {
        QStringList squares;
        for (const int pixels : screensets::icon_sizes()) {
            const QString made = square(id, width, height, pixels);
            const QString placed = names.screen_rendering(id, QStringLiteral("icon-%1.png").arg(pixels));
            // Each square passes through place_png() before packing, so that optimising, when
            // requested, also reaches the pictures inside the icon.
            context.place_png(made, placed);
            squares << placed;
        }
        screenimages::write_icon(squares, output.path);
        break;
    }
    case ScreenFile::Kind::Contents: {
        const QString stem = names.screen_name(file.preset, id);
        // The list is built from the preset and not from the files made in this run, so images
        // kept as up to date are listed too. The file names put together here have to match the
        // names of the placed images.
        QJsonArray images;
        for (const ScreenFile &each : screensets::files(file.preset))
            if (each.kind == ScreenFile::Kind::Image)
                images.append(QJsonObject{{QStringLiteral("idiom"), QStringLiteral("universal")},
                                          {QStringLiteral("filename"), stem + each.place + QStringLiteral(".png")},
                                          {QStringLiteral("scale"), QStringLiteral("%1x").arg(each.factor)}});
        write_json(
            QJsonObject{{QStringLiteral("images"), images},
                        {QStringLiteral("info"), QJsonObject{{QStringLiteral("version"), 1},
                                                             {QStringLiteral("author"), QStringLiteral("tesvira")}}}},
            output.path);
        break;
    }
    case ScreenFile::Kind::Manifest: {
        // QString::arg() replaces both %1 marks in the size text, so a square of 192 pixels is
        // listed as 192x192.
        QJsonArray icons;
        for (const ScreenFile &each : screensets::files(file.preset))
            // The web app manifest names its own icons; the touch icon is read by name from the folder.
            if (each.kind == ScreenFile::Kind::Square && each.place.startsWith(QLatin1String("icon-")))
                icons.append(QJsonObject{{QStringLiteral("src"), each.place},
                                         {QStringLiteral("sizes"), QStringLiteral("%1x%1").arg(each.pixels)},
                                         {QStringLiteral("type"), QStringLiteral("image/png")}});
        const QString name = names.label(id);
        write_json(QJsonObject{{QStringLiteral("name"), name},
                               {QStringLiteral("short_name"), name},
                               {QStringLiteral("icons"), icons}},
                   output.path);
        break;
    }
    }
}
