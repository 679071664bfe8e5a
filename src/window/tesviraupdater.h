#pragma once
// Asks the update server for the newest version once per run and shows the banner when it is newer.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QWidget;

class TesviraUpdater : public QObject
{
    Q_OBJECT

public:
    // parent is the main window: it offers the property "local_version" (text) and a child
    // QLabel named "banner_update".
    explicit TesviraUpdater(QWidget *parent);

    // The server asked, without a trailing "/"; the build's update address unless set otherwise.
    void set_base_url(const QString &url);

    // Sends the question and returns at once; the answer is handled on the event loop.
    void retrieve_latest_version();
    // True when latest_version is a later release than local_version, both read as dotted whole
    // numbers; a text of any other form is never later.
    bool should_show_notif(const QString &local_version) const;

    // The banner's rich text announcing version, linking to its page under base_url.
    static QString banner_text(const QString &base_url, const QString &version);

    std::optional<QString> latest_version;

public slots:
    void processRes();
    void processErr(QNetworkReply::NetworkError code);

private:
    void show_banner();

    QWidget *window;
    QString base_url;
    QNetworkAccessManager *manager = nullptr;
    QPointer<QNetworkReply> reply;
};
