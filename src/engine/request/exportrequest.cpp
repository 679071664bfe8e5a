#include "engine/request/exportrequest.h"

ExportRequest ExportRequest::from_options(const TesviraOptions &options)
{
    ExportRequest request;
    request.inputfile = options.inputfile;
    request.pattern = options.pattern;
    request.outputdir = options.outputdir;
    request.formats = options.formats();
    request.colourspace = options.colorspace.compare(QLatin1String("cmyk"), Qt::CaseInsensitive) == 0
                              ? ColourSpace::CMYK
                              : ColourSpace::RGB;
    request.dpi = options.dpi;
    request.quality = options.quality;
    return request;
}
