#pragma once
// An SVG transform list as one affine matrix: read from a transform attribute, multiplied, and
// written back as translate() and matrix() values.

#include <QString>

#include <optional>

class SvgTransform
{
public:
    // The identity.
    SvgTransform() = default;
    SvgTransform(double a, double b, double c, double d, double e, double f) : m{a, b, c, d, e, f} {}

    // The matrix of a transform list ("translate(4,4) scale(.5)"); none when it cannot be read.
    static std::optional<SvgTransform> parse(const QString &text);

    // This one applied after other: what a child's transform becomes under its parent's.
    SvgTransform operator*(const SvgTransform &other) const;

    double dx() const { return m[4]; }
    double dy() const { return m[5]; }
    // Without its translation.
    SvgTransform linear() const { return {m[0], m[1], m[2], m[3], 0, 0}; }
    // "matrix(a,b,c,d,e,f)" with every digit a double keeps.
    QString text() const;

private:
    double m[6] = {1, 0, 0, 1, 0, 0};
};
