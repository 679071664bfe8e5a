/*
 * Reads a share written as I/N and picks that share's objects by ranking the distinct IDs by their
 * SHA-256 digest.
 */
#include "engine/request/shards.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace shards {

bool from_text(const QString &text, int *index, int *count, QString *problem)
{
    // Six digits at most keep both numbers within int, so toInt() cannot overflow.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,6})\\s*/\\s*(\\d{1,6})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        *problem = QStringLiteral("give the share as I/N, e.g. 1/4, not \"%1\"").arg(text);
        return false;
    }
    const int i = match.captured(1).toInt();
    const int n = match.captured(2).toInt();
    if (n < 1 || i < 1 || i > n) {
        *problem = QStringLiteral("the share must be 1 to N of N shares (N at least 1), not %1").arg(text.trimmed());
        return false;
    }
    *index = i;
    *count = n;
    return true;
}

QStringList share(const QStringList &ids, int index, int count)
{
    std::vector<std::pair<QByteArray, QString>> order;
    QSet<QString> seen;
    // A repeated ID must take one rank only; with two it could fall into two shares.
    for (const QString &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            order.emplace_back(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256), id);
        }
    std::sort(order.begin(), order.end());
    QSet<QString> mine;
    // With 10 distinct IDs, share 2 of 4 takes ranks 1, 5 and 9. index and count must be at least
    // 1, as from_text() ensures: a count of 0 would never advance. An index beyond the number of
    // IDs gives an empty share.
    for (size_t rank = static_cast<size_t>(index - 1); rank < order.size(); rank += static_cast<size_t>(count))
        mine.insert(order[rank].second);
    QStringList own;
    for (const QString &id : ids)
        if (mine.contains(id))
            own << id;
    return own;
}

}  // namespace shards
