// The PNG Inkscape renders becomes JPEG (RGB or CMYK) and WebP (RGBA). Files are decoded by djpeg,
// dwebp, ImageMagick and Qt's reader, none of which shares code with the writer.
#include "engine/error.h"
#include "engine/files/rasterimage.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using filechecks::Picture;

// 32 x 16 pixels: the left 16 x 16 block one colour, the right one another, so that JPEG's 8 x 8
// blocks hold one colour each and decode without ringing.
QImage two_blocks(QColor left, QColor right, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(32, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixelColor(x, y, x < 16 ? left : right);
    // Pixels are set while the image is still ARGB32 and converted last, because setPixelColor
    // does not work on a palette format and a format without alpha would drop the translucency at
    // once.
    return image.convertToFormat(format);
}

// gtest builds a new fixture for each test, so each one gets its own empty folder, and
// QTemporaryDir deletes it with its files when the test ends. File names can therefore repeat
// between tests, but within one test a repeated name overwrites the earlier file.
class RasterImageTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    QString save_png(const QImage &image, const QString &name) const
    {
        const QString file = path(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return the path. After a failed save the caller still goes on and fails at its own
        // check.
        EXPECT_TRUE(image.save(file, "PNG")) << name.toStdString();
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(RasterImageTest, ReadsEveryPngKindAsRgba)
{
    const QColor translucent_blue(0, 0, 255, 128);
    struct Case {
        const char *name;
        QImage image;
        int left[4];   // expected RGBA of the left block
        int right[4];  // and of the right one
    };
    // Going through Indexed8 puts the transparency into the palette entries instead of a separate
    // alpha channel.
    QImage indexed = two_blocks(QColor(255, 0, 0), QColor(0, 0, 0, 0)).convertToFormat(QImage::Format_Indexed8);
    const Case cases[] = {
        {"8-bit RGBA", two_blocks(QColor(255, 0, 0), translucent_blue), {255, 0, 0, 255}, {0, 0, 255, 128}},
        {"16-bit RGBA",
         two_blocks(QColor(255, 0, 0), translucent_blue, QImage::Format_RGBA64),
         {255, 0, 0, 255},
         {0, 0, 255, 128}},
        {"8-bit RGB",
         two_blocks(QColor(10, 200, 30), QColor(0, 0, 0), QImage::Format_RGB32),
         {10, 200, 30, 255},
         {0, 0, 0, 255}},
        {"grey",
         two_blocks(QColor(77, 77, 77), QColor(255, 255, 255), QImage::Format_Grayscale8),
         {77, 77, 77, 255},
         {255, 255, 255, 255}},
        {"palette with transparency", indexed, {255, 0, 0, 255}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Each case overwrites the same in.png, so a picture has to be read before the next one is
        // saved.
        const RasterImage image = RasterImage::from_png(save_png(c.image, QStringLiteral("in.png")));
        // The size is asserted, not just expected, because the indexes below are computed for 32 x
        // 16 pixels and would run outside a smaller buffer.
        ASSERT_EQ(image.width(), 32) << c.name;
        ASSERT_EQ(image.height(), 16) << c.name;
        for (int channel = 0; channel < 4; ++channel) {
            // alpha of a fully transparent pixel decides; its colour does not matter
            if (c.right[3] == 0 && channel < 3)
                continue;
            EXPECT_NEAR(image.rgba()[channel], c.left[channel], 1) << c.name << " left channel " << channel;
            // The left block is sampled at pixel (0, 0), the right one at (20, 5): 5 rows of 32
            // plus 20 is pixel 180, byte 720, and x = 20 lies past the split at 16. This also
            // checks that rows follow each other without padding.
            EXPECT_NEAR(image.rgba()[(5 * 32 + 20) * 4 + channel], c.right[channel], 1)
                << c.name << " right channel " << channel;
        }
    }
}

// Three ways to fail: content that is not PNG, a PNG that breaks off, and a path where nothing
// exists. Both static readers have to throw for each, so fully_transparent may not answer true or
// false for a file it could not read.
TEST_F(RasterImageTest, RejectsWhatIsNotAPng)
{
    QFile text(path(QStringLiteral("text.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closing flushes the buffered bytes; the readers open the file by its name and would
    // otherwise find it empty.
    text.close();

    const QString good = save_png(two_blocks(Qt::red, Qt::blue), QStringLiteral("good.png"));
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path(QStringLiteral("cut.png")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first half still begins with a valid PNG signature, so checking the signature alone does
    // not catch this file; the error has to come from reading further.
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();

    for (const char *name : {"text.png", "cut.png", "missing.png"}) {
        EXPECT_THROW(RasterImage::from_png(path(QLatin1String(name))), TesviraFileError) << name;
        EXPECT_THROW(RasterImage::fully_transparent(path(QLatin1String(name))), TesviraFileError) << name;
    }
}

TEST_F(RasterImageTest, TellsAPictureThatShowsNothing)
{
    const QColor clear(0, 0, 0, 0);
    // One barely visible pixel, the last one read: the search must not stop short of it.
    QImage last_pixel = two_blocks(clear, clear);
    // In a 32 x 16 picture (31, 15) is the bottom right pixel, and alpha 1 of 255 is the smallest
    // value that is not fully transparent.
    last_pixel.setPixelColor(31, 15, QColor(255, 255, 255, 1));
    const QString plain = save_png(last_pixel, QStringLiteral("plain.png"));
    // In Adam7 interlacing the odd rows come in the seventh and last pass, so the pixel in row 15
    // is still the last one decoded. The PNG32 prefix makes ImageMagick write 8-bit RGBA and so
    // keeps the alpha channel.
    const filechecks::ToolRun converted = filechecks::run(
        QStringLiteral("convert"), {plain, QStringLiteral("-interlace"), QStringLiteral("PNG"),
                                    QStringLiteral("PNG32:") + path(QStringLiteral("adam7.png"))});
    ASSERT_EQ(converted.exit_code, 0);
    // Confirms that the converted file really is interlaced; otherwise the interlaced case below
    // would only repeat the plain one.
    ASSERT_EQ(filechecks::run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[interlace]"),
                                                           path(QStringLiteral("adam7.png"))})
                  .out.trimmed(),
              QByteArray("PNG"));

    const struct {
        const char *name;
        QString file;
        bool blank;
    } cases[] = {
        {"transparent RGBA", save_png(two_blocks(clear, clear), QStringLiteral("clear.png")), true},
        {"transparent palette",
         save_png(two_blocks(clear, clear).convertToFormat(QImage::Format_Indexed8), QStringLiteral("palette.png")),
         true},
        {"one pixel at the end", plain, false},
        {"one pixel at the end, interlaced", path(QStringLiteral("adam7.png")), false},
        {"no alpha at all", save_png(two_blocks(Qt::black, Qt::black, QImage::Format_RGB32), QStringLiteral("rgb.png")),
         false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RasterImage::fully_transparent(c.file), c.blank) << c.name;
}

// The pictures are single pixels built from raw bytes, so neither PNG reading nor an encoder plays
// a part in these numbers.
TEST_F(RasterImageTest, ComposesOntoWhiteAndSplitsBlackIntoK)
{
    struct Case {
        const char *name;
        int rgba[4];
        // A channel is mixed with white by its alpha: blue at alpha 128 leaves 127 of 255 white in
        // red and green, hence 127, 127, 255.
        int rgb[3];
        // K is 255 less the largest RGB channel, and the other inks are scaled to what remains.
        // For 180, 43, 111: K = 255 - 180 = 75, C = 0, M = 255 * (180 - 43) / 180 = 194, Y = 255 *
        // (180 - 111) / 180 = 98. For pure black the divisor would be 0, and C, M and Y are
        // expected to be 0.
        int cmyk[4];
    };
    const Case cases[] = {
        {"pure black", {0, 0, 0, 255}, {0, 0, 0}, {0, 0, 0, 255}},
        {"pure white", {255, 255, 255, 255}, {255, 255, 255}, {0, 0, 0, 0}},
        {"red", {255, 0, 0, 255}, {255, 0, 0}, {0, 255, 255, 0}},
        {"dark red: black taken out of C, M, Y", {128, 0, 0, 255}, {128, 0, 0}, {0, 255, 255, 127}},
        {"half transparent blue on white", {0, 0, 255, 128}, {127, 127, 255}, {128, 128, 0, 0}},
        {"transparent black is white paper", {0, 0, 0, 0}, {255, 255, 255}, {0, 0, 0, 0}},
        {"accent colour", {180, 43, 111, 255}, {180, 43, 111}, {0, 194, 98, 75}},
    };
    for (const Case &c : cases) {
        // The casts are required: a braced list does not accept the narrowing from a non-constant
        // int to a byte.
        const RasterImage image(1, 1,
                                {static_cast<std::uint8_t>(c.rgba[0]), static_cast<std::uint8_t>(c.rgba[1]),
                                 static_cast<std::uint8_t>(c.rgba[2]), static_cast<std::uint8_t>(c.rgba[3])});
        const auto rgb = image.rgb_on_white();
        const auto cmyk = image.cmyk_on_white();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1) << c.name << " rgb " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(cmyk[i], c.cmyk[i], 1) << c.name << " cmyk " << i;
    }
}

TEST_F(RasterImageTest, RgbJpegDecodesToTheColoursOnWhite)
{
    const RasterImage image = RasterImage::from_png(
        save_png(two_blocks(QColor(180, 43, 111), QColor(0, 0, 255, 128)), QStringLiteral("in.png")));
    const QString jpeg = path(QStringLiteral("out.jpg"));
    image.save_jpeg(jpeg, 95, RasterImage::ColourModel::RGB, 96);

    EXPECT_EQ(filechecks::identify(jpeg, QStringLiteral("%[colorspace] %[channels] %wx%h")),
              QStringLiteral("sRGB srgb 32x16"));
    const std::optional<Picture> decoded = filechecks::djpeg(jpeg);
    ASSERT_TRUE(decoded);
    // Checked before the loop, which reads channel indexes 0 to 2.
    ASSERT_EQ(decoded->channels, 3);
    const int left[3] = {180, 43, 111};
    const int right[3] = {127, 127, 255};
    for (int c = 0; c < 3; ++c) {
        // Both samples, (8, 8) and (24, 8), lie about eight pixels from the seam at x = 16, where
        // chroma smoothing could mix the two colours. The tolerance of 6 allows for the loss of
        // JPEG itself.
        EXPECT_NEAR(decoded->at(8, 8, c), left[c], 6) << "left channel " << c;
        EXPECT_NEAR(decoded->at(24, 8, c), right[c], 6) << "right channel " << c;
    }
}

TEST_F(RasterImageTest, CmykJpegHoldsInkThatDecodersReadBack)
{
    // Pure black on the left, the accent colour on the right.
    const RasterImage image = RasterImage::from_png(
        save_png(two_blocks(QColor(0, 0, 0), QColor(180, 43, 111)), QStringLiteral("in.png")));
    const QString jpeg = path(QStringLiteral("out-CMYK.jpg"));
    image.save_jpeg(jpeg, 95, RasterImage::ColourModel::CMYK, 300);

    EXPECT_EQ(filechecks::identify(jpeg, QStringLiteral("%[colorspace] %[channels] %wx%h")),
              QStringLiteral("CMYK cmyk 32x16"));
    // ImageMagick reports the ink (0 = none, 255 = full): black is K alone.
    EXPECT_EQ(filechecks::identify(jpeg, QStringLiteral("%[fx:round(255*u.p{8,8}.c)] %[fx:round(255*u.p{8,8}.m)] "
                                                        "%[fx:round(255*u.p{8,8}.y)] %[fx:round(255*u.p{8,8}.k)]")),
              QStringLiteral("0 0 0 255"));
    const QStringList accent = filechecks::identify(
                                   jpeg, QStringLiteral("%[fx:round(255*u.p{24,8}.c)] %[fx:round(255*u.p{24,8}.m)] "
                                                        "%[fx:round(255*u.p{24,8}.y)] %[fx:round(255*u.p{24,8}.k)]"))
                                   .split(QLatin1Char(' '));
    // When identify fails or prints something else, the split gives another number of parts, and
    // indexing them below would go out of range.
    ASSERT_EQ(accent.size(), 4);
    const int ink[4] = {0, 194, 98, 75};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(accent[c].toInt(), ink[c], 6) << "ink " << c;

    // Qt's reader turns the Adobe CMYK back into the colours that were drawn.
    const QImage read(jpeg);
    ASSERT_FALSE(read.isNull());
    EXPECT_TRUE(filechecks::close_to(read.pixelColor(8, 8), 0, 0, 0, 6)) << read.pixelColor(8, 8).name().toStdString();
    EXPECT_TRUE(filechecks::close_to(read.pixelColor(24, 8), 180, 43, 111, 8))
        << read.pixelColor(24, 8).name().toStdString();
}

TEST_F(RasterImageTest, WebpKeepsAlpha)
{
    const RasterImage image = RasterImage::from_png(
        save_png(two_blocks(QColor(43, 111, 180), QColor(0, 0, 0, 0)), QStringLiteral("in.png")));
    const QString webp = path(QStringLiteral("out.webp"));
    image.save_webp(webp, 90, 96);

    const filechecks::ToolRun info = filechecks::run(QStringLiteral("webpinfo"), {webp});
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_TRUE(info.out.contains("Alpha: 1")) << info.out.toStdString();
    const std::optional<Picture> decoded = filechecks::dwebp(webp);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->channels, 4);
    EXPECT_EQ(decoded->width, 32);
    EXPECT_EQ(decoded->height, 16);
    EXPECT_NEAR(decoded->at(8, 8, 0), 43, 8);
    EXPECT_NEAR(decoded->at(8, 8, 1), 111, 8);
    EXPECT_NEAR(decoded->at(8, 8, 2), 180, 8);
    // Colours may drift in lossy WebP, but alpha is compared exactly. The colour of the right
    // block is not compared, because at alpha 0 it is invisible.
    EXPECT_EQ(decoded->at(8, 8, 3), 255);
    EXPECT_EQ(decoded->at(24, 8, 3), 0);
}

TEST_F(RasterImageTest, QualityReachesTheEncoders)
{
    // Noise compresses badly at a high quality and well at a low one.
    std::vector<std::uint8_t> noise(64 * 64 * 4);
    // A fixed seed gives the same noise on each run, so the file sizes compared below do not vary
    // by chance.
    std::uint32_t seed = 12345;
    for (size_t i = 0; i < noise.size(); ++i) {
        // The unsigned multiplication wraps modulo 2^32 by definition. The top byte is used
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        // Every fourth byte is alpha and stays at 255, so the noise is not thinned out by mixing
        // with white in the JPEG cases.
        noise[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 24);
    }
    const RasterImage image(64, 64, noise);
    struct Case {
        const char *name;
        std::function<void(const QString &, int)> save;
    };
    const Case cases[] = {
        {"jpeg rgb", [&](const QString &p, int q) { image.save_jpeg(p, q, RasterImage::ColourModel::RGB, 96); }},
        {"jpeg cmyk", [&](const QString &p, int q) { image.save_jpeg(p, q, RasterImage::ColourModel::CMYK, 96); }},
        {"webp", [&](const QString &p, int q) { image.save_webp(p, q, 96); }},
    };
    for (const Case &c : cases) {
        c.save(path(QStringLiteral("low")), 10);
        c.save(path(QStringLiteral("high")), 98);
        // The file at quality 98 has to be more than twice the size of the one at 10, so a quality
        // value that is ignored, giving equal sizes, fails. The cases share the names low and
        // high, each save replacing the file of the case before.
        EXPECT_LT(QFileInfo(path(QStringLiteral("low"))).size() * 2, QFileInfo(path(QStringLiteral("high"))).size())
            << c.name;
    }
}

TEST_F(RasterImageTest, EveryFileStatesTheDpiItWasRenderedAt)
{
    // Without it a layout program places a 300-dpi picture at 72 dpi, over four times too big.
    const RasterImage image = RasterImage::from_png(
        save_png(two_blocks(QColor(0, 0, 0), QColor(180, 43, 111)), QStringLiteral("in.png")));
    struct Case {
        const char *name;
        std::function<void(const QString &, int)> save;
        std::function<std::optional<filechecks::Resolution>(const QString &)> read;
        // JFIF density units use 1 for the inch, the EXIF resolution unit uses 2.
        int inch;  // the unit's code for the inch in the file's own terms
        // ImageMagick 6 reads WebP EXIF only behind an "Exif\0\0" prefix that the WebP container
        // does not have (libwebp's own tools write the TIFF block bare, as the encoder does).
        bool magick_reads_it;
    };
    const auto jfif = [](const QString &file) { return filechecks::jfif_density(file); };
    const Case cases[] = {
        {"jpeg rgb", [&](const QString &p, int dpi) { image.save_jpeg(p, 90, RasterImage::ColourModel::RGB, dpi); },
         jfif, 1, true},
        {"jpeg cmyk", [&](const QString &p, int dpi) { image.save_jpeg(p, 90, RasterImage::ColourModel::CMYK, dpi); },
         jfif, 1, true},
        {"webp", [&](const QString &p, int dpi) { image.save_webp(p, 90, dpi); },
         [this](const QString &file) {
             // This reader also takes a path in the test folder, which is why the lambda captures
             // the fixture.
             return filechecks::webp_exif_resolution(file, path(QStringLiteral("exif.bin")));
         },
         2, false},
    };
    for (const Case &c : cases) {
        // 300 and 2400 do not fit in one byte, so they also show a density whose two bytes are
        // swapped or cut short.
        for (const int dpi : {72, 96, 300, 2400}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
            // The name carries no extension and is the same for each encoder, so a later case
            // overwrites the file of an earlier one at the same dpi.
            const QString file = path(QStringLiteral("out-%1").arg(dpi));
            c.save(file, dpi);
            const std::optional<filechecks::Resolution> stated = c.read(file);
            ASSERT_TRUE(stated);
            EXPECT_EQ(stated->unit, c.inch);
            EXPECT_EQ(stated->x, dpi);
            EXPECT_EQ(stated->y, dpi);
            // The header takes nothing from the picture.
            EXPECT_EQ(filechecks::identify(file, QStringLiteral("%wx%h")), QStringLiteral("32x16"));
            if (c.magick_reads_it) {
                EXPECT_EQ(filechecks::identify(file, QStringLiteral("%x %y %U")),
                          QStringLiteral("%1 %1 PixelsPerInch").arg(dpi));
            }
        }
    }
    // With the JFIF header beside the Adobe marker the CMYK file still decodes to its inks.
    const QString cmyk = path(QStringLiteral("out-2400"));
    image.save_jpeg(cmyk, 95, RasterImage::ColourModel::CMYK, 2400);
    EXPECT_EQ(filechecks::identify(cmyk, QStringLiteral(
                                             "%[colorspace] %[fx:round(255*u.p{8,8}.k)] %[fx:round(255*u.p{24,8}.m)]")),
              QStringLiteral("CMYK 255 194"));
    const std::optional<Picture> decoded = filechecks::djpeg(cmyk);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 32);
}

TEST_F(RasterImageTest, WritesReplaceWholeOrFailCleanly)
{
    const RasterImage image = RasterImage::from_png(save_png(two_blocks(Qt::red, Qt::blue), QStringLiteral("in.png")));
    const QString target = path(QStringLiteral("out.jpg"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is far larger than the new JPEG. Bytes written over its start without
    // replacing the file would leave the size at 100000, which the size check below catches.
    old.write(QByteArray(100000, 'x'));
    old.close();
    image.save_jpeg(target, 90, RasterImage::ColourModel::RGB, 96);
    ASSERT_TRUE(filechecks::djpeg(target));
    EXPECT_LT(QFileInfo(target).size(), 100000);
    image.save_webp(path(QStringLiteral("new.webp")), 90, 96);
    // Temporary files are commonly created for their owner alone, so a new file must not keep such
    // a mode when it appears under its final name.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("new.webp"))).permissions(), filechecks::usual_permissions(dir.path()));

    const QString nowhere = path(QStringLiteral("no-such-folder/out"));
    EXPECT_THROW(image.save_jpeg(nowhere + QStringLiteral(".jpg"), 90, RasterImage::ColourModel::CMYK, 96),
                 TesviraFileError);
    EXPECT_THROW(image.save_webp(nowhere + QStringLiteral(".webp"), 90, 96), TesviraFileError);
    // A failed save must not create the missing folder either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("no-such-folder"))));
    // No temporary file is left beside the targets.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.png", "new.webp", "out.jpg"}));
}

}  // namespace
