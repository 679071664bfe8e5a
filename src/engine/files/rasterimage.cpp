#include "engine/files/rasterimage.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"

#include <QFile>

#include <cstdio>  // jpeglib.h uses FILE and size_t without including them
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The decoders and encoders allocate and free a few megabytes per image. glibc returns such blocks
// to the system at once and takes them back page by page for the next image; on a virtual machine
// those page faults tripled the time of a WebP encode. Freed memory is kept for reuse instead, up
// to 64 MB; blocks larger than 32 MB (images of several thousand pixels a side) still come and go
// on their own.
void keep_freed_memory()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

// ---- PNG ----------------------------------------------------------------------------------------

struct PngInput {
    const QByteArray *bytes = nullptr;
    size_t position = 0;
    char message[200] = {};
};

void png_on_error(png_structp png, png_const_charp message)
{
    auto *input = static_cast<PngInput *>(png_get_error_ptr(png));
    std::snprintf(input->message, sizeof input->message, "%s", message);
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *input = static_cast<PngInput *>(png_get_io_ptr(png));
    if (length > static_cast<size_t>(input->bytes->size()) - input->position)
        png_error(png, "file is truncated");
    std::memcpy(out, input->bytes->constData() + input->position, length);
    input->position += length;
}

class PngReader
{
public:
    explicit PngReader(PngInput *input)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, input, png_on_error, png_on_warning))
    {
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Reads the header and asks libpng for 8-bit RGBA rows, whatever the file holds. Called only from a
// frame that has set the jump for libpng's errors.
void read_as_rgba(png_structp png, png_infop info, PngInput &input, png_uint_32 &width, png_uint_32 &height)
{
    png_set_read_fn(png, &input, png_read_bytes);
    png_read_info(png, info);
    int depth = 0;
    int colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    const bool has_transparency = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_scale_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!has_transparency)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        png_error(png, "unexpected pixel layout");
}

// libpng reports errors by longjmp: this frame holds no object with a destructor, and the buffers it
// fills belong to the caller.
bool decode_png(PngReader &reader, PngInput &input, png_uint_32 &width, png_uint_32 &height,
                std::vector<std::uint8_t> &pixels, std::vector<png_bytep> &rows)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    read_as_rgba(png, info, input, width, height);
    pixels.resize(static_cast<size_t>(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// Whether some pixel of the image has any opacity, read a row at a time: a picture that shows
// something is known at its first visible row, with no buffer for the whole image. Every pass of an
// interlaced file writes real pixels into the one row, which starts transparent, so a visible
// pixel seen there is one of the image's. The same longjmp rule as decode_png.
bool find_visible_pixel(PngReader &reader, PngInput &input, std::vector<std::uint8_t> &row, bool &visible)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    read_as_rgba(png, info, input, width, height);
    row.assign(static_cast<size_t>(width) * 4, 0);
    const int passes = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7 ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            for (size_t alpha = 3; alpha < row.size(); alpha += 4)
                if (row[alpha] != 0) {
                    visible = true;
                    return true;
                }
        }
    visible = false;
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpeg_on_message(j_common_ptr, int) {}

class JpegCompressor
{
public:
    JpegCompressor()
    {
        std::memset(&errors, 0, sizeof errors);
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jpeg_on_error;
        errors.manager.emit_message = jpeg_on_message;
    }
    ~JpegCompressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    JpegCompressor(const JpegCompressor &) = delete;
    JpegCompressor &operator=(const JpegCompressor &) = delete;

    jpeg_compress_struct info{};
    JpegErrors errors;
    bool created = false;
    unsigned char *buffer = nullptr;  // malloc'ed by jpeg_mem_dest
    unsigned long size = 0;
};

// libjpeg reports errors by longjmp: this frame holds no object with a destructor.
bool encode_jpeg(JpegCompressor &jpeg, const std::uint8_t *samples, int width, int height, int components,
                 J_COLOR_SPACE space, int quality, UINT16 dpi, bool optimized)
{
    if (setjmp(jpeg.errors.jump))
        return false;
    jpeg_create_compress(&jpeg.info);
    jpeg.created = true;
    jpeg_mem_dest(&jpeg.info, &jpeg.buffer, &jpeg.size);
    jpeg.info.image_width = static_cast<JDIMENSION>(width);
    jpeg.info.image_height = static_cast<JDIMENSION>(height);
    jpeg.info.input_components = components;
    jpeg.info.in_color_space = space;
    // For CMYK input this picks a CMYK file with the Adobe marker.
    jpeg_set_defaults(&jpeg.info);
    jpeg_set_quality(&jpeg.info, quality, TRUE);
    // Huffman tables made for this image: a second pass over it, the same pixels in fewer bytes.
    jpeg.info.optimize_coding = optimized ? TRUE : FALSE;
    // The density lives in the JFIF header, which libjpeg leaves out of CMYK files; written beside
    // the Adobe marker it changes nothing of how decoders read the inks.
    jpeg.info.write_JFIF_header = TRUE;
    jpeg.info.density_unit = 1;  // dots per inch
    jpeg.info.X_density = dpi;
    jpeg.info.Y_density = dpi;
    jpeg_start_compress(&jpeg.info, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (jpeg.info.next_scanline < jpeg.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + jpeg.info.next_scanline * stride);
        jpeg_write_scanlines(&jpeg.info, &row, 1);
    }
    jpeg_finish_compress(&jpeg.info);
    return true;
}

// ---- WebP ---------------------------------------------------------------------------------------

class WebpPicture
{
public:
    WebpPicture() { initialised = WebPPictureInit(&picture) != 0; }
    ~WebpPicture()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
    WebpPicture(const WebpPicture &) = delete;
    WebpPicture &operator=(const WebpPicture &) = delete;

    WebPPicture picture;
    bool initialised = false;
};

class WebpOutput
{
public:
    WebpOutput() { WebPMemoryWriterInit(&writer); }
    ~WebpOutput() { WebPMemoryWriterClear(&writer); }
    WebpOutput(const WebpOutput &) = delete;
    WebpOutput &operator=(const WebpOutput &) = delete;

    WebPMemoryWriter writer;
};

QString webp_error_text(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return QStringLiteral("out of memory");
    case VP8_ENC_ERROR_BAD_DIMENSION: return QStringLiteral("WebP holds at most 16383 x 16383 pixels");
    case VP8_ENC_ERROR_FILE_TOO_BIG: return QStringLiteral("the image is too large for WebP");
    default: return QStringLiteral("encoder error %1").arg(static_cast<int>(error));
    }
}

// A WebP states its resolution only in EXIF. The block is a little-endian TIFF header and one
// directory of three entries (XResolution, YResolution, ResolutionUnit = inch) followed by the two
// rational values: 66 bytes, written here rather than pulling in an EXIF library for them.
std::vector<std::uint8_t> exif_resolution(std::uint32_t dpi)
{
    std::vector<std::uint8_t> block;
    const auto u16 = [&block](std::uint16_t v) {
        block.push_back(static_cast<std::uint8_t>(v & 0xff));
        block.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto u32 = [&u16](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xffff));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    constexpr std::uint16_t rational = 5;
    constexpr std::uint16_t short_type = 3;
    constexpr std::uint32_t entries = 3;
    constexpr std::uint32_t values_at = 8 + 2 + entries * 12 + 4;
    block.push_back('I');
    block.push_back('I');
    u16(42);
    u32(8);  // the directory follows the header
    u16(entries);
    u16(0x011a);  // XResolution
    u16(rational);
    u32(1);
    u32(values_at);
    u16(0x011b);  // YResolution
    u16(rational);
    u32(1);
    u32(values_at + 8);
    u16(0x0128);  // ResolutionUnit
    u16(short_type);
    u32(1);
    u16(2);  // inch; a SHORT sits left-justified in the entry's four bytes
    u16(0);
    u32(0);  // no further directory
    u32(dpi);
    u32(1);
    u32(dpi);
    u32(1);
    return block;
}

class WebpMux
{
public:
    explicit WebpMux(const WebPData &image) : mux(WebPMuxCreate(&image, 0)) { WebPDataInit(&assembled); }
    ~WebpMux()
    {
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
    }
    WebpMux(const WebpMux &) = delete;
    WebpMux &operator=(const WebpMux &) = delete;

    WebPMux *mux;
    WebPData assembled;
};

// ---- Files --------------------------------------------------------------------------------------

void save_whole(const QString &path, const void *data, size_t size)
{
    StagedFile file(path);
    file.write(static_cast<const char *>(data), static_cast<qint64>(size));
    file.commit();
}

std::uint8_t on_white(std::uint8_t value, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

RasterImage::RasterImage(int width, int height, std::vector<std::uint8_t> rgba)
    : image_width(width), image_height(height), pixels(std::move(rgba))
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height * 4)
        throw TesviraFileError(
            QStringLiteral("Image of %1 x %2 pixels holds %3 bytes").arg(width).arg(height).arg(pixels.size()));
}

namespace {

// A PNG file read whole and a libpng reader over its bytes, for one decoding.
class PngSource
{
public:
    // TesviraFileError when the file cannot be read, is no PNG or no reader can be made for it.
    explicit PngSource(const QString &path) : path(path), reader(&input)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        bytes = file.readAll();
        if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0)
            throw TesviraFileError(QStringLiteral("Cannot read %1: not a PNG file").arg(path));
        input.bytes = &bytes;
        if (!reader.png || !reader.info)
            throw TesviraFileError(QStringLiteral("Cannot read %1: out of memory").arg(path));
    }

    // What libpng said when a decoding failed.
    TesviraFileError failure() const
    {
        return TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromUtf8(input.message)));
    }

    QString path;
    QByteArray bytes;
    PngInput input;
    PngReader reader;
};

}  // namespace

RasterImage RasterImage::from_png(const QString &path)
{
    keep_freed_memory();
    PngSource source(path);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;
    if (!decode_png(source.reader, source.input, width, height, rgba, rows))
        throw source.failure();
    return RasterImage(static_cast<int>(width), static_cast<int>(height), std::move(rgba));
}

bool RasterImage::fully_transparent(const QString &path)
{
    PngSource source(path);
    std::vector<std::uint8_t> row;
    bool visible = false;
    if (!find_visible_pixel(source.reader, source.input, row, visible))
        throw source.failure();
    return !visible;
}

std::vector<std::uint8_t> RasterImage::rgb_on_white() const
{
    std::vector<std::uint8_t> rgb(pixels.size() / 4 * 3);
    for (size_t p = 0, q = 0; p < pixels.size(); p += 4, q += 3) {
        const std::uint8_t alpha = pixels[p + 3];
        for (int c = 0; c < 3; ++c)
            rgb[q + c] = on_white(pixels[p + c], alpha);
    }
    return rgb;
}

std::vector<std::uint8_t> RasterImage::cmyk_on_white() const
{
    const std::vector<std::uint8_t> rgb = rgb_on_white();
    std::vector<std::uint8_t> cmyk(rgb.size() / 3 * 4);
    for (size_t p = 0, q = 0; p < rgb.size(); p += 3, q += 4) {
        const int c = 255 - rgb[p];
        const int m = 255 - rgb[p + 1];
        const int y = 255 - rgb[p + 2];
        const int k = std::min({c, m, y});
        const int rest = 255 - k;
        auto without_black = [k, rest](int ink) { return rest == 0 ? 0 : ((ink - k) * 255 + rest / 2) / rest; };
        cmyk[q] = static_cast<std::uint8_t>(without_black(c));
        cmyk[q + 1] = static_cast<std::uint8_t>(without_black(m));
        cmyk[q + 2] = static_cast<std::uint8_t>(without_black(y));
        cmyk[q + 3] = static_cast<std::uint8_t>(k);
    }
    return cmyk;
}

void RasterImage::save_jpeg(const QString &path, int quality, ColourModel model, int dpi, bool optimized) const
{
    std::vector<std::uint8_t> samples;
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    if (model == ColourModel::CMYK) {
        // CMYK JPEGs with the Adobe marker hold inverted values (255 = no ink); every common
        // decoder reads them that way.
        samples = cmyk_on_white();
        for (std::uint8_t &ink : samples)
            ink = static_cast<std::uint8_t>(255 - ink);
        components = 4;
        space = JCS_CMYK;
    } else {
        samples = rgb_on_white();
    }
    JpegCompressor jpeg;
    if (!encode_jpeg(jpeg, samples.data(), image_width, image_height, components, space, std::clamp(quality, 0, 100),
                     static_cast<UINT16>(std::clamp(dpi, 1, 65535)), optimized))
        throw TesviraFileError(
            QStringLiteral("Cannot encode %1: %2").arg(path, QString::fromUtf8(jpeg.errors.message)));
    save_whole(path, jpeg.buffer, jpeg.size);
}

void RasterImage::save_webp(const QString &path, int quality, int dpi) const
{
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw TesviraFileError(QStringLiteral("Cannot encode %1: WebP library version mismatch").arg(path));
    config.quality = static_cast<float>(std::clamp(quality, 0, 100));
    WebpPicture picture;
    WebpOutput output;
    if (!picture.initialised)
        throw TesviraFileError(QStringLiteral("Cannot encode %1: WebP library version mismatch").arg(path));
    picture.picture.use_argb = 1;
    picture.picture.width = image_width;
    picture.picture.height = image_height;
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &output.writer;
    if (!WebPPictureImportRGBA(&picture.picture, pixels.data(), image_width * 4)
        || !WebPEncode(&config, &picture.picture))
        throw TesviraFileError(
            QStringLiteral("Cannot encode %1: %2").arg(path, webp_error_text(picture.picture.error_code)));

    const std::vector<std::uint8_t> exif = exif_resolution(static_cast<std::uint32_t>(std::max(dpi, 1)));
    WebpMux mux(WebPData{output.writer.mem, output.writer.size});
    const WebPData exif_data{exif.data(), exif.size()};
    if (!mux.mux || WebPMuxSetChunk(mux.mux, "EXIF", &exif_data, 1) != WEBP_MUX_OK
        || WebPMuxAssemble(mux.mux, &mux.assembled) != WEBP_MUX_OK)
        throw TesviraFileError(QStringLiteral("Cannot encode %1: its resolution cannot be added").arg(path));
    save_whole(path, mux.assembled.bytes, mux.assembled.size);
}
