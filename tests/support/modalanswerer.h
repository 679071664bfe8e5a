#pragma once
// Answers modal boxes and file dialogs while a test drives the window, and records every message
// box it saw. Answers are taken from a queue in the order the boxes appear; with the queue empty a
// message box is dismissed with its escape/default button and a file dialog is cancelled.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

struct SeenBox {
    QString title;
    QString text;  // the box's text, or the scroll area's text of a scrollable report
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool has_parent = false;
};

class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    // Queue the button that closes the next message box.
    void answer_message(QMessageBox::StandardButton button = QMessageBox::Ok);
    // Queue the path chosen in the next file dialog; an empty path cancels it.
    void answer_file_dialog(const QString &path);

    QList<SeenBox> seen;
    // Called with each message box while it is open, before it is answered: lets a test look at
    // the live box (its widgets and their sizes).
    std::function<void(QMessageBox *)> inspect_message;
    // Number of file dialogs seen, with their titles.
    QStringList file_dialog_titles;

    // Runs the event loop until pred() holds or timeout_ms passes; returns pred().
    static bool wait_until(const std::function<bool()> &pred, int timeout_ms = 30000);

private:
    void poll();

    QTimer timer;
    QQueue<QMessageBox::StandardButton> message_answers;
    QQueue<QString> file_answers;
    QList<QPointer<QWidget>> handled;
};
