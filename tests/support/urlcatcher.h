#pragma once
// Takes the links the program hands to the desktop (QDesktopServices::openUrl) for one scheme while
// it lives, so a test sees what would have opened and no browser starts.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(const QString &scheme);
    ~UrlCatcher() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url);

private:
    const QString scheme;
};
