/*
 * Answers dialogs from inside the event loop that a modal call runs: a 20 ms timer fires there,
 * and poll looks up the active modal widget, records it and picks an answer. Clicks, accepts and
 * rejects are queued, so they run only after poll has returned. Each widget is handled once, and
 * answers leave their queue one per dialog.
 */
#include "support/modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::answer_message(QMessageBox::StandardButton button) { message_answers.enqueue(button); }

void ModalAnswerer::answer_file_dialog(const QString &path) { file_answers.enqueue(path); }

bool ModalAnswerer::wait_until(const std::function<bool()> &pred, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The final pred() call after the loop lets a condition count that came true in the last pass.
    while (!pred() && clock.elapsed() < timeout_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // The timer keeps firing while a dialog closes, so without this list one dialog would use up
    // several answers. QPointer turns null on deletion, so a later dialog at a reused address
    // still counts as new.
    for (const QPointer<QWidget> &done : handled)
        if (done == modal)
            return;
    handled.append(modal);

    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        SeenBox record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        record.has_parent = box->parentWidget() != nullptr;
        if (auto *area = box->findChild<QScrollArea *>()) {
            if (auto *label = qobject_cast<QLabel *>(area->widget()))
                record.text = label->text();
        }
        seen.append(record);
        if (inspect_message)
            inspect_message(box);
        QAbstractButton *button = nullptr;
        if (!message_answers.isEmpty())
            button = box->button(message_answers.dequeue());
        // button() gives null when the box lacks the queued button; that answer is spent all the
        // same.
        if (!button)
            button = box->escapeButton();
        if (!button)
            button = box->defaultButton();
        if (button)
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        file_dialog_titles.append(dialog->windowTitle());
        const QString path = file_answers.isEmpty() ? QString() : file_answers.dequeue();
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        } else {
            // selectFile leaves the name field alone while it has the keyboard focus.
            if (QWidget *focused = dialog->focusWidget())
                focused->clearFocus();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    }
}
