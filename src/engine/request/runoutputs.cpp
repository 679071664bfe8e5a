#include "engine/request/runoutputs.h"

#include "engine/error.h"

#include <QDir>
#include <QMap>
#include <QPair>

#include <algorithm>

RunOutputs::RunOutputs(const ExportRequest &request, const QStringList &ids, const QHash<QString, QString> &labels,
                       const QString &tempdir)
    : ids_(ids), labels_(labels), names_(request, ids, tempdir, labels)
{
    for (const QString &id : ids) {
        plan_object(id);
        plan_screens(id);
    }
    for (const Format format : request.formats.list()) {
        const FormatRow &row = request.row(format);
        if (row.object_file || (format != Format::Booklet && format != Format::Zip))
            continue;
        RunOutput whole;
        whole.kind = RunOutput::Kind::Whole;
        whole.format = format;
        whole.row = &row;
        whole.stage = row.stage;
        whole.path = format == Format::Booklet ? names_.booklet() : names_.archive_folder();
        whole.progress = names_.progress_text(format, QString());
        whole.failure = QLatin1String(row.failure);
        add(whole);
    }
}

void RunOutputs::plan_object(const QString &id)
{
    const ExportRequest &request = names_.request();
    // Inkscape's RGB PDF is the PDF output itself; elsewhere it is made for what is converted from it.
    const bool rendering_alone = request.formats.any_from_pdf(request.colourspace)
                                 && (request.in_cmyk() || !request.has(Format::Pdf));
    bool rendering_planned = false;
    for (const Format format : request.formats.list()) {
        const FormatRow &row = request.row(format);
        RunOutput output;
        output.object = id;
        output.format = format;
        output.row = &row;
        output.stage = row.stage;
        output.failure = QLatin1String(row.failure);
        if (rendering_alone && row.from_pdf && !rendering_planned) {
            RunOutput rendering = output;
            rendering.kind = RunOutput::Kind::Rendering;
            rendering.format = Format::Pdf;
            rendering.row = &request.row(Format::Pdf);
            rendering.stage = Stage::Pdf;
            rendering.progress = names_.pdf_progress_text(id);
            add(rendering);
            rendering_planned = true;
        }
        if (format == Format::Zip) {
            output.kind = RunOutput::Kind::Archive;
            output.path = names_.archive_of(id);
            add(output);
            continue;
        }
        if (!row.object_file)
            continue;
        output.archived = true;
        if (row.stage == Stage::Raster && !request.sizes.empty()) {
            for (const int pixels : request.sizes) {
                output.pixels = pixels;
                output.path = names_.file(format, id, 1, pixels);
                output.progress = names_.progress_text(format, id, 1, pixels);
                output.failure = OutputNames::sized_label(QLatin1String(row.failure), pixels);
                add(output);
            }
            continue;
        }
        if (row.stage == Stage::Raster) {
            for (const double scale : request.scales) {
                output.scale = scale;
                output.path = names_.file(format, id, scale);
                output.progress = names_.progress_text(format, id, scale);
                output.failure = OutputNames::scaled_label(QLatin1String(row.failure), scale);
                add(output);
            }
            continue;
        }
        output.path = names_.file(format, id);
        // Its file is Inkscape's PDF copied, whose rendering is its progress.
        output.progress = row.progress ? names_.progress_text(format, id) : names_.pdf_progress_text(id);
        add(output);
    }
}

void RunOutputs::plan_screens(const QString &id)
{
    const ExportRequest &request = names_.request();
    for (const Preset preset : request.presets) {
        for (const ScreenFile &file : screensets::files(preset)) {
            RunOutput output;
            output.kind = RunOutput::Kind::Screen;
            output.object = id;
            output.format = Format::Png;
            output.row = &request.row(Format::Png);
            output.stage = Stage::Screens;
            output.screen = file;
            output.path = names_.screen_file(file, id);
            output.progress = names_.screen_progress(file, id);
            output.failure = OutputNames::screen_label(file);
            add(output);
        }
    }
}

void RunOutputs::add(RunOutput output) { outputs.push_back(std::move(output)); }

void RunOutputs::use_tempdir(const QString &tempdir) { names_.use_tempdir(tempdir); }

std::vector<int> RunOutputs::of(const QString &id, Stage stage) const
{
    std::vector<int> places;
    for (int i = 0; i < size(); ++i)
        if (outputs[i].object == id && outputs[i].stage == stage)
            places.push_back(i);
    return places;
}

int RunOutputs::whole(Format format) const
{
    for (int i = 0; i < size(); ++i)
        if (outputs[i].kind == RunOutput::Kind::Whole && outputs[i].format == format)
            return i;
    return -1;
}

int RunOutputs::progress_total() const
{
    return static_cast<int>(
        std::count_if(outputs.cbegin(), outputs.cend(), [](const RunOutput &output) { return output.counted(); }));
}

void RunOutputs::check_clashes() const
{
    // Every object file of every object, in the run's order, with the first object that names it.
    QHash<QString, QString> owner;
    QMap<QPair<QString, QString>, QString> clashes;  // (first ID, second ID) -> the first file they share
    QList<QPair<QString, QString>> order;
    for (const RunOutput &output : outputs) {
        if (output.kind != RunOutput::Kind::File && output.kind != RunOutput::Kind::Archive
            && output.kind != RunOutput::Kind::Screen)
            continue;
        const auto taken = owner.constFind(output.path);
        if (taken == owner.cend()) {
            owner.insert(output.path, output.object);
            continue;
        }
        if (*taken == output.object)
            continue;
        const QPair<QString, QString> pair{*taken, output.object};
        if (!clashes.contains(pair)) {
            clashes.insert(pair, output.path);
            order << pair;
        }
    }
    if (clashes.isEmpty())
        return;
    const QDir outputdir(request().outputdir);
    QStringList told;
    for (const auto &pair : order)
        told << QStringLiteral("\"%1\" and \"%2\" as %3")
                    .arg(pair.first, pair.second, outputdir.relativeFilePath(clashes.value(pair)));
    throw TesviraNameClashError(QStringLiteral("Objects would write files of one name, one over the other: %1. "
                                               "Give them other labels or put {id} or {n} in the file names.")
                                    .arg(told.join(QLatin1String("; "))));
}
