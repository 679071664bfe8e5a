#pragma once
// A watch of one drawing: an export of what changed, then one more each time the drawing is saved,
// until it is stopped. Each round is an ExportRun of its own, of changed objects only; a save during
// a round gives one more round once it has ended, however many saves came meanwhile. Between rounds
// an Inkscape shell waits loaded, handed to the next round, so that a save does not wait for the
// program to start. Front ends only start the session, show what it says and stop it.

#include "engine/error.h"
#include "engine/request/exportrequest.h"
#include "engine/run/exportresult.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class DrawingWatcher;
class ExportRun;
class RunFolder;
class ShellHeadStart;

class WatchSession : public QObject
{
    Q_OBJECT

public:
    // WithRound: the first round starts at once (a command's watch). OnNextSave: the output folder is
    // up to date already (a window's export has just finished) and the first save starts a round.
    enum class Begin { WithRound, OnNextSave };

    // request: every round's; each round makes only what changed since the output folder's manifest.
    explicit WatchSession(const ExportRequest &request, QObject *parent = nullptr);
    // Cancels a running round and waits for it; the loaded shell ends and its folder goes. Sends
    // nothing: a front end that wants to hear the end calls stop() first.
    ~WatchSession() override;

    // Starts watching the drawing, then the first round as begin says; what that round says may be
    // sent before this returns. Once per session.
    void start(Begin begin = Begin::WithRound);
    // Ends the session: a running round is cancelled (its round_finished still comes), the loaded
    // shell ends, its folder is removed, and ended is sent once that is done; at once when no round
    // runs. Nothing starts after it.
    void stop();

    // The drawing watched, absolute.
    QString path() const { return drawing; }
    const ExportRequest &request() const { return req; }
    bool is_ended() const { return state == State::Ended; }
    // A round has started and not yet finished.
    bool is_exporting() const;
    // Rounds begun so far, refused ones included.
    int rounds() const { return begun; }

    // Whether a later save can mend what refused a round: a drawing saved half-way, one whose objects
    // no longer match or clash by name, and, after the first round, one the editor deleted to write
    // anew. first_round: the session's own first round, where a missing drawing is most likely a
    // mistyped name. A missing program or an unusable folder no save mends.
    static bool waits_for_save(const BaseTesviraException &error, bool first_round);

signals:
    // A round has started: the outputs it is to count through, and what its selection found worth saying.
    void round_started(int expected_outputs, const QStringList &warnings);
    void progress(const ExportProgress &event);
    void round_finished(const ExportResult &result);
    // A round could not start. waits: the session waits for the next save; otherwise it ends, and
    // ended follows. refusal: the check that refused (InputMissing for a missing drawing).
    void round_refused(Refusal refusal, const QString &message, bool waits);
    // The session has ended, by stop() or by a refusal no save mends: nothing runs or waits loaded.
    void ended();

private:
    enum class State { Idle, Watching, Stopping, Ended };

    void saved();
    void start_round();
    void refused(const BaseTesviraException &error);
    void run_finished(const ExportResult &result);
    void round_ended();
    void load_standby();
    void finish();

    ExportRequest req;
    QString drawing;
    State state = State::Idle;
    Begin first = Begin::WithRound;
    int begun = 0;
    bool save_pending = false;
    DrawingWatcher *watcher = nullptr;
    // The next round's shell, loaded while the session waits for a save, and the folder of the log
    // its messages go to. Declared in this order so that the shell ends first and no round outlives it.
    std::unique_ptr<RunFolder> standby_folder;
    std::unique_ptr<ShellHeadStart> standby;
    std::unique_ptr<ExportRun> run;
};

Q_DECLARE_METATYPE(Refusal)
