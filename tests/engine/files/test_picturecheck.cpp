// The comparison of a vector file's rendering with the object's picture: smoothing, a pixel's shift
// and an EPS box rounded out are the same picture; a part missing or a wrong size is not.
#include "engine/files/picturecheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t *rgba)>;

RasterImage image(int width, int height, const Paint &paint)
{
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            paint(x, y, &rgba[(static_cast<size_t>(y) * width + x) * 4]);
    return RasterImage(width, height, std::move(rgba));
}

// A red square from (from, from) to (to, to), its edge pixels at the given coverage.
Paint square(double from, double to, double edge_coverage = 1.0)
{
    return [=](int x, int y, std::uint8_t *p) {
        const bool inside = x >= from && x < to && y >= from && y < to;
        const bool edge = inside && (x == int(from) || y == int(from) || x == int(to) - 1 || y == int(to) - 1);
        if (!inside)
            return;
        p[0] = 200;
        p[1] = 30;
        p[2] = 30;
        p[3] = static_cast<std::uint8_t>(255 * (edge ? edge_coverage : 1.0));
    };
}

TEST(PictureCheck, SameDrawingSmoothedOrShiftedAlikeDiffersOnlyWhenSomethingIsMissing)
{
    const RasterImage picture = image(40, 40, square(4, 36, 0.5));
    struct Case {
        const char *name;
        RasterImage drawn;
        bool same;
    };
    const Case cases[] = {
        {"the same pixels", image(40, 40, square(4, 36, 0.5)), true},
        {"hard edges where the picture is smoothed", image(40, 40, square(4, 36)), true},
        {"a pixel further right and down", image(40, 40, square(5, 37, 0.5)), true},
        {"a box rounded out by two pixels", image(42, 42, square(5, 37, 0.5)), true},
        {"a quarter of it", image(40, 40, square(4, 20)), false},
        {"nothing", image(40, 40, [](int, int, std::uint8_t *) {}), false},
        {"another colour",
         image(40, 40,
               [](int x, int y, std::uint8_t *p) {
                   square(4, 36)(x, y, p);
                   std::swap(p[0], p[2]);
               }),
         false},
        {"another size", image(60, 40, square(4, 36, 0.5)), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PictureCheck::same(picture, c.drawn), c.same)
            << c.name << ": " << PictureCheck::difference(picture, c.drawn);
    }
    EXPECT_EQ(PictureCheck::difference(picture, image(60, 40, square(4, 36))), 1.0);
    // Three quarters of the square missing, their edges aside.
    EXPECT_GT(PictureCheck::difference(picture, image(40, 40, square(4, 20))), 0.3);
}

}  // namespace
