#include "engine/request/exportplanner.h"

namespace exportplanner {

QStringList format_names(const ExportRequest &options)
{
    struct Choice {
        bool chosen;
        const char *name;
    };
    const Choice choices[] = {
        {options.with_svg, "SVG"},   {options.with_pdf, "PDF"},   {options.with_png, "PNG"},
        {options.with_eps, "EPS"},   {options.with_webp, "WEBP"}, {options.with_jpg, "JPG"},
        {options.with_booklet, "BOOKLET"},
    };
    QStringList names;
    for (const Choice &choice : choices)
        if (choice.chosen)
            names << QLatin1String(choice.name);
    return names;
}

bool needs_ghostscript(const ExportRequest &options)
{
    const bool cmyk = options.in_cmyk();
    return options.with_booklet || (options.with_pdf && cmyk) || (options.with_eps && cmyk);
}

TesviraPlanTotals plan_totals(const ExportRequest &options, int object_count)
{
    const int n = object_count;
    const bool cmyk = options.in_cmyk();
    TesviraPlanTotals plan;

    // The rows follow the stages of the job: every count here is one progress text it emits.
    if (options.with_png) {
        plan.process_to_finished += n;
        plan.use_bitmapPNG = true;
        plan.folders << QStringLiteral("PNG");
    }
    if (options.with_jpg) {
        plan.process_to_finished += n;
        plan.use_bitmapPNG = true;
        plan.folders << (cmyk ? QStringLiteral("JPG-CMYK") : QStringLiteral("JPG"));
    }
    if (options.with_webp) {
        plan.process_to_finished += n;
        plan.use_bitmapPNG = true;
        plan.folders << QStringLiteral("WEBP");
    }
    if (options.with_eps) {
        plan.process_to_finished += n;
        if (cmyk) {
            // Ghostscript converts Inkscape's own EPS of the object: no PDF rendering is needed.
            plan.eps_useCMYK = true;
            plan.folders << QStringLiteral("EPS-CMYK");
        } else {
            plan.folders << QStringLiteral("EPS");
        }
    }
    if (options.with_pdf || options.with_booklet) {
        plan.process_to_finished += n;  // one per PDF rendering, chosen or not
        if (options.with_pdf) {
            if (cmyk) {
                plan.process_to_finished += n;
                plan.folders << QStringLiteral("PDF-CMYK");
            } else {
                plan.folders << QStringLiteral("PDF");
            }
        }
        if (options.with_booklet) {
            plan.process_to_finished += 1;
            plan.folders << (cmyk ? QStringLiteral("BOOKLET-CMYK") : QStringLiteral("BOOKLET"));
        }
    }
    if (options.with_svg) {
        plan.process_to_finished += n;
        plan.folders << QStringLiteral("SVG");
    }
    if (options.with_zip) {
        plan.process_to_finished += 1;
        plan.folders << QStringLiteral("ZIP");
    }
    return plan;
}

}  // namespace exportplanner
