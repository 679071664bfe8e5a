#pragma once
// Inkscape's RGB PDF of an object turned into CMYK in place, with the print profile doing the colour
// maths: every fill, stroke and text colour, every shading's colours, every image's samples and the
// blending space of every transparency group. Nothing is drawn anew, so every vector stays a vector
// and an image keeps its pixels; a converter that draws the page again turns translucent shadings
// into coarse images.
//
// Colours with equal red, green and blue (black text above all) become black ink alone, of the
// lightness the profile gives the grey: printed in four inks, black text blurs at the slightest
// misregister. Every other colour goes through the profile.

#include <QByteArray>

#include <array>
#include <memory>

class QPDF;

class CmykConversion
{
public:
    // TesviraRequestError (Refusal::OutputProfile) when profile is not a CMYK profile.
    explicit CmykConversion(const QByteArray &profile);
    ~CmykConversion();
    CmykConversion(const CmykConversion &) = delete;
    CmykConversion &operator=(const CmykConversion &) = delete;

    // CMYK, each 0 to 1, of an RGB colour whose parts are 0 to 1.
    std::array<double, 4> cmyk(double red, double green, double blue) const;

    // Converts every colour of pdf; its content streams are rewritten when pdf is written, so the
    // conversion must outlive the writing. What it cannot convert (a shading of a kind Inkscape does
    // not write, an image of an unusual depth) stays as it was, for the preflight to refuse.
    void convert(QPDF &pdf) const;

private:
    class Transforms;
    std::unique_ptr<Transforms> transforms;
};
