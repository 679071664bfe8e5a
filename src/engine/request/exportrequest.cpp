/*
 * Turns the sizes and lengths a user types into numbers, and lists of sizes back into text. The
 * readers share one contract: on success they set the result and return true, on failure they set
 * problem, return false and leave the result as it was.
 */
#include "engine/request/exportrequest.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

// At 96 dpi, a scale of 1.5 gives 144; 0.001 gives 0.096, which rounds to 0 and is raised to 1.
int ExportRequest::dpi_at(double scale) const { return std::max(1, static_cast<int>(std::lround(dpi * scale))); }

bool ExportRequest::scales_from_text(const QString &text, std::vector<double> *scales, QString *problem)
{
    // Collected apart from *scales, so that a bad item late in the list cannot leave it half
    // filled.
    std::vector<double> read;
    for (const QString &item : text.split(QLatin1Char(','))) {
        QString size = item.trimmed();
        if (size.endsWith(QLatin1Char('x'), Qt::CaseInsensitive))
            size.chop(1);
        bool number = false;
        // The C locale keeps "." as the decimal point whatever the user's locale, in line with ","
        // as the separator.
        const double scale = QLocale::c().toDouble(size, &number);
        // Written as !(scale > 0) so that NaN, which fails every comparison, is refused too;
        // isfinite() refuses infinity.
        if (!number || !(scale > 0) || !std::isfinite(scale)) {
            *problem = item.trimmed().isEmpty() ? QStringLiteral("a size is missing in \"%1\"").arg(text)
                                                : QStringLiteral("\"%1\" is not a positive number").arg(item.trimmed());
            return false;
        }
        // The first mention keeps its place: "2, 1x, 2.0" gives 2 and 1.
        if (std::find(read.begin(), read.end(), scale) == read.end())
            read.push_back(scale);
    }
    *scales = read;
    return true;
}

QString ExportRequest::scales_text(const std::vector<double> &scales)
{
    QStringList texts;
    // Twelve significant digits print 0.1 as "0.1", without the binary rounding tail.
    for (const double scale : scales)
        texts << QString::number(scale, 'g', 12);
    return texts.join(QLatin1Char(','));
}

bool ExportRequest::sizes_from_text(const QString &text, std::vector<int> *sizes, QString *problem)
{
    // Beyond this a raster file is larger than any screen set asks for and than memory allows.
    constexpr int largest = 20000;
    std::vector<int> read;
    for (const QString &item : text.split(QLatin1Char(','))) {
        QString size = item.trimmed();
        if (size.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
            size.chop(2);
        bool number = false;
        // toInt() takes whole numbers only: "32px" gives 32, while "32.5" fails.
        const int pixels = size.toInt(&number);
        if (!number || pixels < 1 || pixels > largest) {
            *problem = item.trimmed().isEmpty() ? QStringLiteral("a size is missing in \"%1\"").arg(text)
                                                : QStringLiteral("\"%1\" is not a whole number of pixels from 1 to %2")
                                                      .arg(item.trimmed())
                                                      .arg(largest);
            return false;
        }
        if (std::find(read.begin(), read.end(), pixels) == read.end())
            read.push_back(pixels);
    }
    *sizes = read;
    return true;
}

QString ExportRequest::sizes_text(const std::vector<int> &sizes)
{
    QStringList texts;
    for (const int size : sizes)
        texts << QString::number(size);
    return texts.join(QLatin1Char(','));
}

bool ExportRequest::length_from_text(const QString &text, double *points, QString *problem)
{
    // Points per unit; px is CSS's and Inkscape's, 96 to the inch.
    static const struct {
        // Lower case only, as the input is lowered before the lookup.
        const char *unit;
        double points;
    } units[] = {{"mm", 72 / 25.4}, {"cm", 720 / 25.4}, {"pt", 1}, {"in", 72}, {"px", 72.0 / 96}};
    // The pattern has no place for a sign or exponent, so "-3mm" and "1e3" fail. ".5in" passes and
    // gives 36 points, "12px" gives 9.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)\\s*([a-z]*)\\s*$")).match(text.toLower());
    if (!match.hasMatch()) {
        *problem = QStringLiteral("\"%1\" is not a length of zero or more, such as 3mm").arg(text);
        return false;
    }
    // A bare "3" is read as 3 mm, about 8.5 points.
    const QString unit = match.captured(2).isEmpty() ? QStringLiteral("mm") : match.captured(2);
    for (const auto &known : units)
        if (unit == QLatin1String(known.unit)) {
            *points = match.captured(1).toDouble() * known.points;
            return true;
        }
    *problem = QStringLiteral("\"%1\" is not a unit of length: give mm, cm, pt, in or px").arg(unit);
    return false;
}
