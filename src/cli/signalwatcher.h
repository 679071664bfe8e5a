#pragma once
// SIGINT and SIGTERM delivered on the event loop. The handler only writes the signal's number to a
// pipe (async-signal-safe); a socket notifier reads it back where Qt and allocation are allowed.

#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; one watcher per process.
    explicit SignalWatcher(QObject *parent = nullptr);
    // Restores the default actions and closes the pipe.
    ~SignalWatcher() override;

    // The first signal received, 0 while none came; reads the pipe first, so that a signal that came
    // while the event loop was not running (during the checks) counts too.
    int received();

signals:
    void signalled(int signal_number);

private:
    void drain();

    QSocketNotifier *notifier = nullptr;
    int first = 0;
};
