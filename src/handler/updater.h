#pragma once
// Asks the update server for the newest version once per run and shows the banner when it is newer.

#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

class TesviraUpdater : public QObject
{
    Q_OBJECT

public:
    // parent is the main window: it offers the property "local_version" (text) and a child
    // QLabel named "banner_update".
    explicit TesviraUpdater(QWidget *parent);

    void retrieve_latest_version();
    bool should_show_notif(const QString &local_version) const;

    std::optional<QString> latest_version;

public slots:
    void processRes();
    void processErr(int code);

    // (The implementation adds its private fields below.)
};
