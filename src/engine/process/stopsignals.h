#pragma once
// SIGINT and SIGTERM turned into a Qt signal on the event loop, so a front end can end its run the
// orderly way (cancel, wait for the programs to end, remove the temporary folder) instead of dying
// with children and files left behind.

#include "engine/process/filedescriptor.h"

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; only one instance may live at a time. The previous handlers come back
    // when it goes.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The first signal received (SIGINT or SIGTERM), or 0. Reads the pipe first, so a signal that
    // came while the event loop was not running (during a run's checks) counts too.
    int received();

signals:
    void stop_requested(int signal_number);

private:
    void drain();

    FileDescriptor wake_read;
    FileDescriptor wake_write;
    QSocketNotifier *notifier = nullptr;
    int first = 0;
};
