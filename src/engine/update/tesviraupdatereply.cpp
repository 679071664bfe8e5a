#include "engine/update/tesviraupdatereply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <QVector>

#include <utility>

std::optional<QString> TesviraUpdateReply::latest_version(std::optional<int> http_status, const QByteArray &body)
{
    // An error page or a redirect says nothing about releases, whatever its body holds.
    if (http_status && (*http_status < 200 || *http_status >= 300))
        return std::nullopt;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject info = document.object();
    const QJsonValue version = info.value(QStringLiteral("latest_version"));
    if (!version.isString() || !info.value(QStringLiteral("date")).isString())
        return std::nullopt;
    return version.toString();
}

std::optional<QVersionNumber> TesviraUpdateReply::dotted_version(const QString &text)
{
    // QVersionNumber::fromString would take " 1.2", "1.2-beta" or "1..2" for a version with a
    // suffix, and the index it reports for the suffix is lost under optimisation (the function is
    // declared pure), so the parts are read here.
    QVector<int> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool fits = false;
        const int number = part.toInt(&fits, 10);
        if (!fits)
            return std::nullopt;
        parts << number;
    }
    return QVersionNumber(std::move(parts)).normalized();
}
