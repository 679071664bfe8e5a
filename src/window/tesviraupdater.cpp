#include "window/tesviraupdater.h"

#include "engine/productinfo.h"
#include "engine/update/tesviraupdatereply.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace {

// Releases are announced by their first three parts: a build number alone is no new release.
QString release_part(const QString &local_version)
{
    return local_version.split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.'));
}

std::optional<int> http_status(const QNetworkReply &answer)
{
    const QVariant status = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

}  // namespace

TesviraUpdater::TesviraUpdater(QWidget *parent) : QObject(parent), window(parent), base_url(tesvira::update_base_url())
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
    const std::optional<QVersionNumber> latest = TesviraUpdateReply::dotted_version(*latest_version);
    const std::optional<QVersionNumber> local = TesviraUpdateReply::dotted_version(local_version);
    return latest && local && *latest > *local;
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

    // A refused connection or an answer cut short says nothing about releases.
    if (answer->error() != QNetworkReply::NoError)
        return;
    const std::optional<QString> announced = TesviraUpdateReply::latest_version(http_status(*answer),
                                                                                answer->readAll());
    if (!announced)
        return;

    latest_version = announced;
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
