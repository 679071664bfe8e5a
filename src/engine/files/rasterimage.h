#pragma once
// The rendered PNG of one object, turned into JPEG (RGB or CMYK) and WebP (RGBA).

#include <QString>

#include <cstdint>
#include <vector>

class RasterImage
{
public:
    enum class ColourModel { RGB, CMYK };

    // 8-bit RGBA with straight (not premultiplied) alpha, rows top to bottom.
    RasterImage(int width, int height, std::vector<std::uint8_t> rgba);

    // Reads any PNG (palette, grey, 1- to 16-bit, with or without alpha) as 8-bit RGBA.
    // TesviraFileError when it cannot be read or decoded.
    static RasterImage from_png(const QString &path);

    // Whether every pixel of the PNG at path is fully transparent: a picture that shows nothing.
    // TesviraFileError when it cannot be read or decoded.
    static bool fully_transparent(const QString &path);

    int width() const { return image_width; }
    int height() const { return image_height; }
    const std::vector<std::uint8_t> &rgba() const { return pixels; }

    // JPEG has no alpha: the image is laid onto white first.
    std::vector<std::uint8_t> rgb_on_white() const;
    // Ink amounts 0 (none) to 255 (full) per pixel, C M Y K, from rgb_on_white without a colour
    // profile: black goes entirely to K.
    std::vector<std::uint8_t> cmyk_on_white() const;

    // Each replaces path whole, or leaves it untouched and fails with TesviraFileError. dpi is the
    // resolution the image was rendered at; the file states it (a JFIF density in dots per inch, a
    // WebP's EXIF resolution) so that a layout program places it at its printed size.
    // optimized: Huffman tables of the image's own, for fewer bytes of the same pixels.
    void save_jpeg(const QString &path, int quality, ColourModel model, int dpi, bool optimized = false) const;
    void save_webp(const QString &path, int quality, int dpi) const;

private:
    int image_width;
    int image_height;
    std::vector<std::uint8_t> pixels;
};
