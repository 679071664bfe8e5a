#pragma once
// The files of the platform sets that no outside program writes: a square icon with the object
// centred on transparency, the favicon.ico holding several squares, and the sizes of a PNG.

#include <QString>
#include <QStringList>

namespace screenimages {

// The pixel size of the PNG at path, from its header: false when it is no PNG.
bool png_size(const QString &path, int *width, int *height);

// The exact size of an image of the longer side pixels with the proportions of width x height: the
// other side rounded, at least 1.
void fit_longer_side(int width, int height, int pixels, int *fitted_width, int *fitted_height);

// The PNG at source centred on a transparent square of side pixels, written whole to target.
// TesviraFileError when source cannot be read, is larger than the square or target cannot be written.
void square_png(const QString &source, int side, const QString &target);

// A favicon.ico holding each PNG of pngs as it is, written whole to target; each must be square and
// at most 256 pixels a side. TesviraFileError otherwise.
void write_icon(const QStringList &pngs, const QString &target);

}  // namespace screenimages
