#pragma once
// The window's "Keep exporting on save": while its box is checked, every save of the drawing after an
// export makes again what changed, in the background, with the export's choices; the line under the
// box says how the last round went. The engine's watch session does the work.

#include "engine/error.h"
#include "engine/request/exportrequest.h"
#include "engine/run/exportresult.h"

#include <QObject>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class WatchSession;

class WatchPanel : public QObject
{
    Q_OBJECT

public:
    // box: the choice; line: where the last round is said. Both stay the window's.
    WatchPanel(QCheckBox *box, QLabel *line, QObject *parent = nullptr);
    // Ends the watch: no program or temporary folder outlives the panel.
    ~WatchPanel() override;

    // An export of the window starts: a watch writing into the same folder ends first.
    void export_starting();
    // An export of the window has ended: while the box is checked its drawing is watched from now on,
    // with its request. A cancelled export starts no watch.
    void export_finished(const ExportRequest &request, const ExportResult &result);
    // Ends the watch and its loaded shell, waiting for a running round to end.
    void stop();

    bool is_watching() const { return session != nullptr; }

private:
    void toggled(bool on);
    void watch(const ExportRequest &request);
    void round_started();
    void round_finished(const ExportResult &result);
    void round_refused(Refusal refusal, const QString &message, bool waits);
    void say(const QString &text);
    QString drawing_name() const;

    QCheckBox *box;
    QLabel *line;
    // The last export's request: checking the box again watches with it.
    std::optional<ExportRequest> exported;
    std::unique_ptr<WatchSession> session;
};
