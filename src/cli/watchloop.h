#pragma once
// The command's watch: an incremental run, then one more each time the drawing is saved, until a
// stop signal. Each round is an ExportRun of its own; a save during a round gives one more round
// once it has ended, however many saves came meanwhile.

#include "cli/headlessoptions.h"
#include "cli/terminalprogress.h"

#include "engine/run/exportresult.h"

#include <QEventLoop>
#include <QObject>

#include <memory>

class BaseTesviraException;
class DrawingWatcher;
class ExportRun;
class RunFolder;
class ShellHeadStart;
class StopSignals;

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
    void start_round();
    bool prepare_round();
    void round_refused(const BaseTesviraException &error);
    void announce();
    void round_finished(const ExportResult &result);
    void round_ended();
    void saved();
    void stop_requested(int signal_number);
    void end(int status);
    void load_standby();
    static void say(const QString &text);

    HeadlessOptions options;
    StopSignals &stops;
    TerminalProgress progress;
    DrawingWatcher *watcher = nullptr;
    // The next round's shell, loaded while the watch waits for a save, and the folder of the log its
    // messages go to. Declared in this order so that the shell ends first and no round outlives it.
    std::unique_ptr<RunFolder> standby_folder;
    std::unique_ptr<ShellHeadStart> standby;
    std::unique_ptr<ExportRun> run;
    QEventLoop loop;
    int rounds = 0;
    bool save_pending = false;
    bool announced = false;
    bool ended = false;
    int status = 0;
};
