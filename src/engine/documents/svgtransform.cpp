/*
 * Reads an SVG transform attribute into one matrix of six numbers and writes such a matrix back as
 * text. parse() turns each function of the list into a matrix and multiplies them from left to
 * right with operator*. It gives no value at all when any part cannot be read, so a caller never
 * gets half a transform.
 */
#include "engine/documents/svgtransform.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

std::optional<SvgTransform> SvgTransform::parse(const QString &text)
{
    static const QRegularExpression item(QStringLiteral("\\s*,?\\s*([a-zA-Z]+)\\s*\\(([^)]*)\\)\\s*"));
    static const QRegularExpression separator(QStringLiteral("\\s*,\\s*|\\s+"));
    SvgTransform result;
    int at = 0;
    const QString trimmed = text.trimmed();
    // Blank text skips the loop and gives the default-constructed transform.
    while (at < trimmed.size()) {
        const QRegularExpressionMatch match = item.match(trimmed, at, QRegularExpression::NormalMatch,
                                                         QRegularExpression::AnchoredMatchOption);
        if (!match.hasMatch() || match.capturedLength() == 0)
            return std::nullopt;
        at = match.capturedEnd();
        const QString name = match.captured(1);
        QVector<double> v;
        for (const QString &number : match.captured(2).trimmed().split(separator, Qt::SkipEmptyParts)) {
            bool ok = false;
            v << number.toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
        SvgTransform step;
        const double pi = 3.14159265358979323846;
        // The name, in exactly this case, and the number of values must both fit. A single value
        // means no vertical shift for translate, but the same factor on both axes for scale.
        if (name == QLatin1String("matrix") && v.size() == 6)
            step = {v[0], v[1], v[2], v[3], v[4], v[5]};
        else if (name == QLatin1String("translate") && (v.size() == 1 || v.size() == 2))
            step = {1, 0, 0, 1, v[0], v.size() == 2 ? v[1] : 0};
        else if (name == QLatin1String("scale") && (v.size() == 1 || v.size() == 2))
            step = {v[0], 0, 0, v.size() == 2 ? v[1] : v[0], 0, 0};
        else if (name == QLatin1String("rotate") && (v.size() == 1 || v.size() == 3)) {
            const double r = v[0] * pi / 180;
            step = {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            // Moves the centre to the origin, turns and moves back. rotate(90,10,0) gives
            // 0,1,-1,0,10,-10, which leaves the point (10,0) where it is.
            if (v.size() == 3)
                step = SvgTransform(1, 0, 0, 1, v[1], v[2]) * step * SvgTransform(1, 0, 0, 1, -v[1], -v[2]);
        } else if (name == QLatin1String("skewX") && v.size() == 1)
            step = {1, 0, std::tan(v[0] * pi / 180), 1, 0, 0};
        else if (name == QLatin1String("skewY") && v.size() == 1)
            step = {1, std::tan(v[0] * pi / 180), 0, 1, 0, 0};
        else
            return std::nullopt;
        // The order matters: the function written last acts on a point first. "translate(10,0)
        // scale(2)" takes x = 1 to 12, not 22.
        result = result * step;
    }
    return result;
}

// The numbers run column by column: x becomes m[0]*x + m[2]*y + m[4], and y becomes m[1]*x +
// m[3]*y + m[5]. The product applies o first, then this.
SvgTransform SvgTransform::operator*(const SvgTransform &o) const
{
    return {m[0] * o.m[0] + m[2] * o.m[1], m[1] * o.m[0] + m[3] * o.m[1],        m[0] * o.m[2] + m[2] * o.m[3],
            m[1] * o.m[2] + m[3] * o.m[3], m[0] * o.m[4] + m[2] * o.m[5] + m[4], m[1] * o.m[4] + m[3] * o.m[5] + m[5]};
}

QString SvgTransform::text() const
{
    QStringList numbers;
    // Seventeen significant digits are enough for a finite double to read back as the same value.
    for (const double value : m)
        numbers << QString::number(value, 'g', 17);
    return QStringLiteral("matrix(%1)").arg(numbers.join(QLatin1Char(',')));
}
