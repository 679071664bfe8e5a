#include "engine/request/exportrequest.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

int ExportRequest::dpi_at(double scale) const { return std::max(1, static_cast<int>(std::lround(dpi * scale))); }

bool ExportRequest::scales_from_text(const QString &text, std::vector<double> *scales, QString *problem)
{
    std::vector<double> read;
    for (const QString &item : text.split(QLatin1Char(','))) {
        QString size = item.trimmed();
        if (size.endsWith(QLatin1Char('x'), Qt::CaseInsensitive))
            size.chop(1);
        bool number = false;
        const double scale = QLocale::c().toDouble(size, &number);
        if (!number || !(scale > 0) || !std::isfinite(scale)) {
            *problem = item.trimmed().isEmpty() ? QStringLiteral("a size is missing in \"%1\"").arg(text)
                                                : QStringLiteral("\"%1\" is not a positive number").arg(item.trimmed());
            return false;
        }
        if (std::find(read.begin(), read.end(), scale) == read.end())
            read.push_back(scale);
    }
    *scales = read;
    return true;
}

QString ExportRequest::scales_text(const std::vector<double> &scales)
{
    QStringList texts;
    for (const double scale : scales)
        texts << QString::number(scale, 'g', 12);
    return texts.join(QLatin1Char(','));
}
