#pragma once
// The command's watch: the engine's watch session, said on the terminal. It runs until a stop signal
// or until the session ends because no save can mend what refused a round.

#include "cli/headlessoptions.h"
#include "cli/terminalprogress.h"

#include "engine/error.h"
#include "engine/run/exportresult.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>

class StopSignals;
class WatchSession;

class WatchLoop : public QObject
{
    Q_OBJECT

public:
    // stops: the command's signal watch, made before anything else.
    WatchLoop(const HeadlessOptions &options, StopSignals &stops, QObject *parent = nullptr);
    ~WatchLoop() override;

    // Runs until a stop signal (130, 143) or until the first round cannot start (3).
    int exec();

private:
    void begin();
    void round_started(int expected_outputs, const QStringList &warnings);
    void round_finished(const ExportResult &result);
    void round_refused(Refusal refusal, const QString &message, bool waits);
    void announce();
    void stop_requested(int signal_number);
    void ended();
    static void say(const QString &text);

    HeadlessOptions options;
    StopSignals &stops;
    TerminalProgress progress;
    WatchSession *session = nullptr;
    QEventLoop loop;
    QStringList warned;  // said as the round started
    bool announced = false;
    int status = 0;
};
