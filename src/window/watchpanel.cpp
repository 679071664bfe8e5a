/*
 * Turns the window's exports and the state of a check box into at most one live watch session, and
 * shows how it goes in a single line of text. A finished export leaves its request behind;
 * checking the box, or finishing an export while it is checked, starts a session for that request
 * in place of the old one. The session reports each round by signals, which become the next text
 * of the line.
 */
#include "window/watchpanel.h"

#include "engine/run/tesviratimer.h"
#include "engine/run/watchsession.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QTime>

WatchPanel::WatchPanel(QCheckBox *box, QLabel *line, QObject *parent) : QObject(parent), box(box), line(line)
{
    connect(box, &QCheckBox::toggled, this, &WatchPanel::toggled);
    say(QString());
}

WatchPanel::~WatchPanel() { stop(); }

void WatchPanel::export_starting() { stop(); }

void WatchPanel::export_finished(const ExportRequest &request, const ExportResult &result)
{
    // The earlier request stays, so checking the box later watches with the last export that was
    // not cancelled.
    if (result.cancelled)
        return;
    exported = request;
    if (box->isChecked())
        watch(request);
}

void WatchPanel::toggled(bool on)
{
    if (!on) {
        stop();
        say(QString());
    } else if (exported) {
        watch(*exported);
    } else {
        say(tr("Starts with the next export"));
    }
}

void WatchPanel::watch(const ExportRequest &request)
{
    // The old session ends before the new one exists, so two never write at once.
    stop();
    session = std::make_unique<WatchSession>(request);
    connect(session.get(), &WatchSession::round_started, this, &WatchPanel::round_started);
    connect(session.get(), &WatchSession::round_finished, this, &WatchPanel::round_finished);
    connect(session.get(), &WatchSession::round_refused, this, &WatchPanel::round_refused);
    session->start(WatchSession::Begin::OnNextSave);
    say(tr("Watching %1: each save exports what changed").arg(drawing_name()));
}

void WatchPanel::stop()
{
    // The session's end cancels a running round and waits for it, then ends the loaded shell.
    session.reset();
}

QString WatchPanel::drawing_name() const { return session ? QFileInfo(session->path()).fileName() : QString(); }

void WatchPanel::round_started() { say(tr("%1 saved: exporting what changed").arg(drawing_name())); }

void WatchPanel::round_finished(const ExportResult &result)
{
    const int failures = result.real_failures().size();
    // The inner "%1 files" is filled before it is inserted, so each outer arg() meets only the
    // outer markers.
    QString text = tr("Saved at %1: %2 made, %3 up to date in %4")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                       .arg(result.files.size() == 1 ? tr("1 file") : tr("%1 files").arg(result.files.size()))
                       .arg(result.kept.size())
                       .arg(TesviraTimer::format_seconds(result.seconds));
    if (failures > 0)
        text += failures == 1 ? tr(", 1 failed") : tr(", %1 failed").arg(failures);
    say(text);
}

void WatchPanel::round_refused(Refusal, const QString &message, bool waits)
{
    const QString at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // A waiting session lives on. Otherwise it is released, not reset: destroying it here would
    // free the object whose signal is still running.
    if (waits) {
        say(tr("Saved at %1, not exported: %2").arg(at, message.simplified()));
        return;
    }
    say(tr("Stopped watching at %1: %2").arg(at, message.simplified()));
    // Ended by itself: let go once its signal is over.
    session.release()->deleteLater();
}

void WatchPanel::say(const QString &text)
{
    line->setText(text);
    // The line is one row wide; the whole of a long message is a hover away.
    line->setToolTip(text);
}
