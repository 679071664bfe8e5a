/*
 * Derives from a request which formats to report, which tools to have ready and how much progress
 * to expect. plan_totals() gathers the counts and folders, and takes its event count from
 * progress_total(), which asks RunOutputs rather than counting by itself.
 */
#include "engine/request/exportplanner.h"

#include "engine/request/runoutputs.h"

namespace exportplanner {

QStringList format_names(const ExportRequest &options)
{
    QStringList names;
    for (const Format format : formats::message_order())
        if (format != Format::Zip && options.has(format))
            names << QLatin1String(options.row(format).name);
    return names;
}

QStringList reported_format_names(const ExportRequest &options)
{
    // ZIP goes last, whatever its place in message_order().
    QStringList names = format_names(options);
    if (options.has(Format::Zip))
        names << QLatin1String(options.row(Format::Zip).name);
    return names;
}

bool needs_ghostscript(const ExportRequest &options)
{
    // Checking vector files needs Ghostscript in RGB too, as it draws them for the comparison.
    return options.formats.any_in(Stage::Cmyk, options.colourspace)
           || options.formats.any_in(Stage::Booklet, options.colourspace)
           || (options.verify_vectors && (options.has(Format::Pdf) || options.has(Format::Eps)));
}

bool needs_optipng(const ExportRequest &options)
{
    return options.optimize && (options.has(Format::Png) || !options.presets.empty());
}

int progress_total(const ExportRequest &options, int object_count)
{
    QStringList ids;
    // Only the number of objects is known here, so made-up distinct ids "object1", "object2" and
    // so on fill the list; a count of 0 leaves it empty.
    for (int i = 1; i <= object_count; ++i)
        ids << QStringLiteral("object%1").arg(i);
    return RunOutputs(options, ids).progress_total();
}

TesviraPlanTotals plan_totals(const ExportRequest &options, int object_count)
{
    TesviraPlanTotals plan;
    plan.process_to_finished = progress_total(options, object_count);
    plan.use_bitmapPNG = options.formats.any_in(Stage::Raster, options.colourspace);
    plan.eps_useCMYK = options.has(Format::Eps) && options.row(Format::Eps).stage == Stage::Cmyk;
    for (const Format format : options.formats.list())
        plan.folders << QLatin1String(options.row(format).folder);
    return plan;
}

}  // namespace exportplanner
