#include "engine/request/exportrequest.h"

bool ExportRequest::any_format() const
{
    return with_png || with_jpg || with_webp || with_pdf || with_eps || with_svg || with_booklet;
}

ExportRequest ExportRequest::from_options(const TesviraOptions &options)
{
    ExportRequest request;
    request.inputfile = options.inputfile;
    request.pattern = options.pattern;
    request.outputdir = options.outputdir;
    request.with_png = options.with_png;
    request.with_jpg = options.with_jpg;
    request.with_webp = options.with_webp;
    request.with_pdf = options.with_pdf;
    request.with_eps = options.with_eps;
    request.with_svg = options.with_svg;
    request.with_booklet = options.with_booklet;
    request.with_zip = options.with_zip;
    request.colourspace = options.colorspace.compare(QLatin1String("cmyk"), Qt::CaseInsensitive) == 0
                              ? ColourSpace::CMYK
                              : ColourSpace::RGB;
    request.dpi = options.dpi;
    request.quality = options.quality;
    return request;
}
