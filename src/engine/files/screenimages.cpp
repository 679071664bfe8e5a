/*
 * Builds square PNGs and icon files in memory and hands each to a StagedFile once its bytes are
 * complete. A square starts as RGBA pixels decoded by RasterImage, is copied into a larger
 * transparent canvas and goes through libpng into a QByteArray. An icon takes its PNGs undecoded,
 * after the same header check that callers can use alone. A libpng error jumps back into
 * encode_rgba, which returns false, and square_png turns that into a TesviraFileError.
 */
#include "engine/files/screenimages.h"

#include "engine/error.h"
#include "engine/files/filebytes.h"
#include "engine/files/rasterimage.h"
#include "engine/files/stagedfile.h"

#include <QFile>

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// Takes the low count bytes of value, least significant first: 32 in two bytes becomes 0x20 0x00.
void append_le(QByteArray &bytes, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

void png_write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), static_cast<int>(length));
}

// The bytes stay in memory, but libpng still needs a function here: given null it would install
// its own flush, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

// An error handler of libpng must not return. The message is dropped, so the caller learns only
// that encoding failed.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng reports errors by longjmp: this frame holds no object with a destructor.
bool encode_rgba(png_structp png, png_infop info, QByteArray *out, int side, std::vector<png_bytep> &rows)
{
    // Has to come before the other libpng calls: png_fail lands here, and setjmp then returns 1.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

namespace screenimages {

// The 24 bytes cover the signature, the length and name of the first chunk, and its big-endian
// width at 16 and height at 20. Nothing later is looked at, so a file with damaged pixel data
// still passes.
bool png_size(const QString &path, int *width, int *height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    const auto number = [&](int at) {
        return (quint32(bytes[at]) << 24) | (quint32(bytes[at + 1]) << 16) | (quint32(bytes[at + 2]) << 8)
               | bytes[at + 3];
    };
    *width = static_cast<int>(number(16));
    *height = static_cast<int>(number(20));
    return *width > 0 && *height > 0;
}

// For 400 x 300 and 256 pixels the ratio is 0.75, giving 256 x 192. For 1000 x 1 and 64 the short
// side rounds to 0 and is raised to 1. The larger size is the divisor and must be above zero.
void fit_longer_side(int width, int height, int pixels, int *fitted_width, int *fitted_height)
{
    const bool wide = width >= height;
    const double ratio = wide ? double(height) / width : double(width) / height;
    const int other = std::max(1, static_cast<int>(std::lround(pixels * ratio)));
    *fitted_width = wide ? pixels : other;
    *fitted_height = wide ? other : pixels;
}

void square_png(const QString &source, int side, const QString &target)
{
    const RasterImage image = RasterImage::from_png(source);
    // Also keeps left and top from going negative, which the row copies below rely on.
    if (image.width() > side || image.height() > side)
        throw TesviraFileError(QStringLiteral("Cannot centre %1 (%2 x %3 pixels) on a square of %4")
                                   .arg(source)
                                   .arg(image.width())
                                   .arg(image.height())
                                   .arg(side));
    // Odd space is left on the right and at the bottom, as a browser centres an image.
    const int left = (side - image.width()) / 2;
    const int top = (side - image.height()) / 2;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(side) * side * 4, 0);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(&pixels[(static_cast<size_t>(top + y) * side + left) * 4],
                    &image.rgba()[static_cast<size_t>(y) * image.width() * 4], static_cast<size_t>(image.width()) * 4);
    // These point into pixels, which must not be resized before encoding ends.
    std::vector<png_bytep> rows(static_cast<size_t>(side));
    for (int y = 0; y < side; ++y)
        rows[y] = &pixels[static_cast<size_t>(y) * side * 4];

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    QByteArray encoded;
    const bool done = png && info && encode_rgba(png, info, &encoded, side, rows);
    // Freed before the throw, so a failed encoding releases libpng's structures too.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!done)
        throw TesviraFileError(QStringLiteral("Cannot encode the square PNG for %1").arg(target));
    StagedFile staged(target);
    staged.write(encoded);
    staged.commit();
}

void write_icon(const QStringList &pngs, const QString &target)
{
    // The ICO directory is a 6-byte header and 16 bytes per image, each image a PNG as it is: a few
    // lines here, where an image library would bring its own decoders and a dependency for them.
    QList<QByteArray> images;
    QByteArray icon;
    append_le(icon, 0, 2);  // reserved
    append_le(icon, 1, 2);  // an icon, not a cursor
    append_le(icon, static_cast<quint32>(pngs.size()), 2);
    // Where the first image starts: with two PNGs 6 + 32 = 38, and if the first has 500 bytes the
    // second starts at 538.
    quint32 offset = 6 + 16 * static_cast<quint32>(pngs.size());
    for (const QString &path : pngs) {
        int width = 0;
        int height = 0;
        if (!png_size(path, &width, &height) || width != height || width > 256)
            throw TesviraFileError(
                QStringLiteral("Cannot put %1 into %2: it is no square PNG of at most 256 pixels").arg(path, target));
        const QByteArray bytes = filebytes::read(path);
        icon.append(static_cast<char>(width == 256 ? 0 : width));  // 0 stands for 256
        icon.append(static_cast<char>(height == 256 ? 0 : height));
        append_le(icon, 0, 1);   // no palette
        append_le(icon, 0, 1);   // reserved
        append_le(icon, 1, 2);   // colour planes
        append_le(icon, 32, 2);  // bits per pixel
        append_le(icon, static_cast<quint32>(bytes.size()), 4);
        append_le(icon, offset, 4);
        offset += static_cast<quint32>(bytes.size());
        images << bytes;
    }
    // Same order as the directory entries, or their offsets would point at the wrong image.
    for (const QByteArray &bytes : images)
        icon += bytes;
    StagedFile staged(target);
    staged.write(icon);
    staged.commit();
}

}  // namespace screenimages
