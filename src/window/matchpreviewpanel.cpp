/*
 * Turns bursts of edits into numbered requests that one worker thread answers. schedule restarts a
 * timer, send puts the latest texts in the single pending slot, work computes the result, and show
 * fills the label and list on the panel's own thread. The mutex guards pending and stopping; sent,
 * drawing and pattern stay with the panel's thread.
 */
#include "window/matchpreviewpanel.h"

#include <QLabel>
#include <QListWidget>
#include <QMetaObject>

MatchPreviewPanel::MatchPreviewPanel(QLabel *line, QListWidget *list, QObject *parent)
    : QObject(parent), line(line), list(list)
{
    debounce.setSingleShot(true);
    debounce.setInterval(debounce_ms);
    connect(&debounce, &QTimer::timeout, this, &MatchPreviewPanel::send);
    worker = std::thread([this] { work(); });
}

MatchPreviewPanel::~MatchPreviewPanel()
{
    {
        // Without the lock, the flag could change between the worker's test and its sleep; the
        // wake-up would be lost and join would hang.
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        pending.reset();
    }
    wake.notify_all();
    worker.join();
}

void MatchPreviewPanel::schedule(const QString &drawing, const QString &pattern)
{
    this->drawing = drawing;
    this->pattern = pattern;
    // Starting a running timer restarts it: edits at 0, 100 and 200 ms give one send at about 500
    // ms.
    debounce.start();
}

void MatchPreviewPanel::send()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // If request 3 is already being computed when 4 is sent, its result reaches show as 3
        // against a sent of 4 and is dropped.
        pending = Request{++sent, drawing, pattern};
    }
    wake.notify_all();
}

void MatchPreviewPanel::work()
{
    // Owned by this thread alone: it keeps the parsed drawing between looks.
    MatchPreview preview;
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || pending.has_value(); });
            if (stopping)
                return;
            request = *pending;
            pending.reset();
        }
        // Runs with the mutex released, so send need not wait for a slow drawing.
        const MatchPreview::Result result = preview.preview(request.drawing, request.pattern, listed);
        // Delivered on the window's thread, and dropped if the panel is gone by then.
        QMetaObject::invokeMethod(
            this, [this, number = request.number, result] { show(number, result); }, Qt::QueuedConnection);
    }
}

void MatchPreviewPanel::show(quint64 number, const MatchPreview::Result &result)
{
    // A newer request is on its way; its result replaces this one.
    if (number != sent)
        return;
    using State = MatchPreview::Result::State;
    const bool problem = result.state == State::BadPattern || result.state == State::BadDrawing;
    line->setStyleSheet(problem ? QStringLiteral("color: rgb(170, 30, 30);")
                                : QStringLiteral("color: rgb(53, 53, 53);"));
    line->setText(result.text);
    line->setToolTip(problem ? result.text : QString());
    list->clear();
    for (const MatchPreview::Match &match : result.first)
        list->addItem(match.label.isEmpty() || match.label == match.id
                          ? match.id
                          : QStringLiteral("%1  \u2014  %2").arg(match.id, match.label));
    emit shown();
}
