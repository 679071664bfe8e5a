#include "engine/request/exportplanner.h"

namespace exportplanner {

QStringList format_names(const ExportRequest &options)
{
    QStringList names;
    for (const Format format : formats::message_order())
        if (format != Format::Zip && options.has(format))
            names << QLatin1String(options.row(format).name);
    return names;
}

bool needs_ghostscript(const ExportRequest &options)
{
    return options.formats.any_in(Stage::Cmyk, options.colourspace)
           || options.formats.any_in(Stage::Booklet, options.colourspace);
}

int progress_total(const ExportRequest &options, int object_count)
{
    // One text per object file that has one (a raster format's at each scale), one for Inkscape's
    // PDF of each object when any chosen format is made from it, one per whole-run file.
    int total = options.formats.any_from_pdf(options.colourspace) ? object_count : 0;
    const int scales = static_cast<int>(options.scales.size());
    for (const Format format : options.formats.list()) {
        const FormatRow &row = options.row(format);
        if (!row.object_file)
            total += 1;
        else if (row.progress)
            total += object_count * (row.stage == Stage::Raster ? scales : 1);
    }
    return total;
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
