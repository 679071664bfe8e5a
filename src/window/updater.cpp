#include "window/updater.h"

#include "engine/tesvira.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The parts of a dotted version as digit runs without leading zeros, or nothing when the text is
// not made of whole numbers joined by ".".
std::optional<QStringList> number_parts(const QString &version)
{
    QStringList numbers;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        int first = 0;
        while (first < part.size() - 1 && part.at(first) == QLatin1Char('0'))
            ++first;
        numbers << part.mid(first);
    }
    return numbers;
}

// Digit runs are compared by length first, so a release number of any size never overflows.
int compare_numbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = QString::compare(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A missing part counts as 0: 1.1 equals 1.1.0, while 1.1.0.1 is after it.
bool is_newer(const QStringList &candidate, const QStringList &current)
{
    const int count = std::max(candidate.size(), current.size());
    for (int i = 0; i < count; ++i) {
        const QString a = i < candidate.size() ? candidate.at(i) : QStringLiteral("0");
        const QString b = i < current.size() ? current.at(i) : QStringLiteral("0");
        if (const int order = compare_numbers(a, b); order != 0)
            return order > 0;
    }
    return false;
}

// Releases are announced by their first three parts: a build number alone is no new release.
QString release_part(const QString &local_version)
{
    return local_version.split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.'));
}

bool is_success_status(const QNetworkReply &answer)
{
    const QVariant status = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

}  // namespace

TesviraUpdater::TesviraUpdater(QWidget *parent)
    : QObject(parent), window(parent), base_url(tesvira::update_base_url())
{
}

void TesviraUpdater::set_base_url(const QString &url) { base_url = url; }

void TesviraUpdater::retrieve_latest_version()
{
    // One question at a time: a second call while the answer is pending would only duplicate it.
    if (reply)
        return;
    if (!manager)
        manager = new QNetworkAccessManager(this);
    reply = manager->get(QNetworkRequest(QUrl(base_url + QStringLiteral("/releases/info"))));
    connect(reply, &QNetworkReply::finished, this, &TesviraUpdater::processRes);
    connect(reply, &QNetworkReply::errorOccurred, this, &TesviraUpdater::processErr);
}

bool TesviraUpdater::should_show_notif(const QString &local_version) const
{
    if (!latest_version)
        return false;
    const std::optional<QStringList> latest = number_parts(*latest_version);
    const std::optional<QStringList> local = number_parts(local_version);
    return latest && local && is_newer(*latest, *local);
}

QString TesviraUpdater::banner_text(const QString &base_url, const QString &version)
{
    // The version comes from the network: it must stay one path segment of the link and plain
    // text in the label, whatever characters it holds.
    const QString link = base_url + QStringLiteral("/releases/")
                         + QString::fromLatin1(QUrl::toPercentEncoding(version));
    const QString announcement = tr("New Version %1 is available!").arg(version.toHtmlEscaped());
    return QStringLiteral("<html><head/><body><p><a href=\"") + link.toHtmlEscaped()
           + QStringLiteral("\"><span style=\" text-decoration: none; color:#fff;\">") + announcement
           + QStringLiteral("</span></a></p></body></html>");
}

void TesviraUpdater::processRes()
{
    QNetworkReply *answer = reply;
    reply = nullptr;
    if (!answer)
        return;
    answer->deleteLater();

    // An error page, a refused connection or an empty body says nothing about releases.
    if (answer->error() != QNetworkReply::NoError || !is_success_status(*answer)
        || answer->bytesAvailable() == 0)
        return;

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(answer->readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject info = document.object();
    const QJsonValue version = info.value(QStringLiteral("latest_version"));
    if (!version.isString() || !info.value(QStringLiteral("date")).isString())
        return;

    latest_version = version.toString();
    const QString local = window ? window->property("local_version").toString() : QString();
    if (should_show_notif(release_part(local)))
        show_banner();
}

void TesviraUpdater::processErr(QNetworkReply::NetworkError code)
{
    // The finished signal follows every error and processRes drops the failed reply: a check that
    // cannot reach the server must stay silent.
    Q_UNUSED(code);
}

void TesviraUpdater::show_banner()
{
    auto *banner = window ? window->findChild<QLabel *>(QStringLiteral("banner_update")) : nullptr;
    if (!banner)
        return;
    banner->setText(banner_text(base_url, *latest_version));
    banner->show();
}
