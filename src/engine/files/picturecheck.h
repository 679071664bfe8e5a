#pragma once
// Whether a PDF or EPS, drawn by Ghostscript, shows what the object's picture (its PNG) shows.
// Inkscape's vector files can lack what its PNG of the same object has, a mask or clip drawn at the
// wrong scale among others, and exit with 0: only a look at the pixels tells.

#include "engine/files/rasterimage.h"

class PictureCheck
{
public:
    // How far a drawing's edges may lie from the picture's: Ghostscript and Inkscape smooth edges
    // differently, and an EPS box is rounded out to whole points (1.33 px at 96 dpi).
    static constexpr int edge_reach = 2;
    // The share of the picture's pixels that may differ beyond that before the two count as
    // different pictures.
    static constexpr double tolerance = 0.01;

    // The share (0 to 1) of the picture's pixels, both laid on white, that drawn shows otherwise:
    // a pixel within a flat area of the picture counts when one of its channels lies outside what
    // drawn has within edge_reach of its place. 1 when the sizes differ by more than twice edge_reach.
    static double difference(const RasterImage &picture, const RasterImage &drawn);
    static bool same(const RasterImage &picture, const RasterImage &drawn)
    {
        return difference(picture, drawn) <= tolerance;
    }
};
