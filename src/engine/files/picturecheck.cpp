#include "engine/files/picturecheck.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How far a channel may lie outside what the neighbourhood spans: the two programs' smoothing
// rounds differently.
constexpr int channel_slack = 24;

// Whether the picture's colour changes by more than twice the slack next to (x, y).
bool on_edge(const std::vector<std::uint8_t> &rgb, int width, int height, int x, int y)
{
    const std::uint8_t *centre = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    for (int v = std::max(0, y - 1); v <= std::min(height - 1, y + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(width - 1, x + 1); ++u) {
            const std::uint8_t *near = &rgb[(static_cast<size_t>(v) * width + u) * 3];
            for (int c = 0; c < 3; ++c)
                if (std::abs(near[c] - centre[c]) > 2 * channel_slack)
                    return true;
        }
    return false;
}

}  // namespace

double PictureCheck::difference(const RasterImage &picture, const RasterImage &drawn)
{
    const int width = picture.width();
    const int height = picture.height();
    if (width == 0 || height == 0 || std::abs(width - drawn.width()) > 2 * edge_reach
        || std::abs(height - drawn.height()) > 2 * edge_reach)
        return 1.0;
    const std::vector<std::uint8_t> ours = picture.rgb_on_white();
    const std::vector<std::uint8_t> theirs = drawn.rgb_on_white();
    const int drawn_width = drawn.width();
    const int drawn_height = drawn.height();
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        const int top = std::max(0, y - edge_reach);
        const int bottom = std::min(drawn_height - 1, y + edge_reach);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *pixel = &ours[(static_cast<size_t>(y) * width + x) * 3];
            // Most pixels are the same at the same place: no neighbourhood to look at.
            if (x < drawn_width && y < drawn_height) {
                const std::uint8_t *same_place = &theirs[(static_cast<size_t>(y) * drawn_width + x) * 3];
                if (std::abs(pixel[0] - same_place[0]) <= channel_slack
                    && std::abs(pixel[1] - same_place[1]) <= channel_slack
                    && std::abs(pixel[2] - same_place[2]) <= channel_slack)
                    continue;
            }
            const int left = std::max(0, x - edge_reach);
            const int right = std::min(drawn_width - 1, x + edge_reach);
            // An edge pixel is a blend of the colours on either side of the edge: it counts as
            // shown when each channel lies within what the drawing has around the same place.
            int low[3] = {255, 255, 255};
            int high[3] = {0, 0, 0};
            // Past the page lies white: an edge on the page's border is smoothed against it.
            if (y - edge_reach < 0 || x - edge_reach < 0 || y + edge_reach >= drawn_height
                || x + edge_reach >= drawn_width)
                std::fill(std::begin(high), std::end(high), 255);
            for (int v = top; v <= bottom; ++v) {
                for (int u = left; u <= right; ++u) {
                    const std::uint8_t *near = &theirs[(static_cast<size_t>(v) * drawn_width + u) * 3];
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min<int>(low[c], near[c]);
                        high[c] = std::max<int>(high[c], near[c]);
                    }
                }
            }
            // On an edge of the picture itself the two programs' smoothing decides, in a small
            // picture for a large share of its pixels: only what lies within a flat area counts.
            if (on_edge(ours, width, height, x, y))
                continue;
            bool shown = true;
            for (int c = 0; c < 3 && shown; ++c)
                shown = pixel[c] >= low[c] - channel_slack && pixel[c] <= high[c] + channel_slack;
            differing += !shown;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(width) * height);
}
