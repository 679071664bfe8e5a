#pragma once
// Progress on standard error: on a terminal one line redrawn in place with the count, the file just
// made, the time spent and an estimate of the time left; elsewhere (a log, a pipe) one plain line
// per finished file, which reads well when captured.

#include "engine/run/exportresult.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

class TerminalProgress : public QObject
{
    Q_OBJECT

public:
    // fd: where the progress goes (standard error); quiet shows nothing at all.
    TerminalProgress(int fd, bool quiet, QObject *parent = nullptr);

    void start(int total);
    void update(const ExportProgress &event);
    // Clears the redrawn line so that what follows starts on a clean one.
    void finish();
    // A line of its own, above the redrawn one.
    void note(const QString &text);

    bool on_terminal() const { return terminal; }
    // "1:05" for 65 seconds.
    static QString clock_text(qint64 seconds);

private:
    void redraw();
    void write(const QString &text);

    int fd;
    bool quiet;
    bool terminal;
    bool drawn = false;
    int done = 0;
    int total = 0;
    QString file;
    QElapsedTimer clock;
    QTimer *ticker;
};
