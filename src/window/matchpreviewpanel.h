#pragma once
// The Main Setting tab's look at what the pattern selects: a line ("12 objects match", or why
// nothing matches) and the first matching IDs with their labels. The drawing is read on a thread of
// its own, a moment after the typing stops, so the window never waits for it.

#include "engine/selection/matchpreview.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class QListWidget;

class MatchPreviewPanel : public QObject
{
    Q_OBJECT

public:
    // Quiet time after the last change before the drawing is looked at.
    static constexpr int debounce_ms = 300;
    // IDs listed; the line gives the whole count.
    static constexpr int listed = 50;

    MatchPreviewPanel(QLabel *line, QListWidget *list, QObject *parent = nullptr);
    // Waits for a look in progress: the thread never outlives the panel.
    ~MatchPreviewPanel() override;

    // The drawing or the pattern changed; the look follows once they rest.
    void schedule(const QString &drawing, const QString &pattern);

signals:
    // A result is on screen (for tests and for whoever waits for one).
    void shown();

private:
    struct Request {
        quint64 number;
        QString drawing;
        QString pattern;
    };

    void send();
    void work();
    void show(quint64 number, const MatchPreview::Result &result);

    QLabel *line;
    QListWidget *list;
    QTimer debounce;
    QString drawing;
    QString pattern;
    quint64 sent = 0;  // the number of the newest request; older results are not shown

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending;  // only the newest: a request not yet begun is replaced
    bool stopping = false;
    std::thread worker;
};
