#pragma once
// A plain SVG that needs no file beside it: the raster images it links to carried inside it, so that
// the SVG in an object's archive shows its pictures wherever the archive is unpacked.

#include <QByteArray>
#include <QString>

namespace embeddedimages {

// svg with every <image> that links to a local raster file (a relative path, read against
// svg_folder, an absolute one or a file: URL) linking to a data: URI of that file's bytes instead.
// Links to what is no readable raster file (an SVG, a missing file, a network address, data
// already) stay as they are; everything else stays byte for byte.
QByteArray embedded(const QByteArray &svg, const QString &svg_folder);

}  // namespace embeddedimages
