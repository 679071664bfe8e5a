#include "window/dialogs.h"

#include "window/scrollablemessagebox.h"

void show_message(QMessageBox::Icon msg_type, const QString &msg, bool scrollable)
{
    if (scrollable) {
        ScrollableMessageBox box(msg_type, QObject::tr("Report"), msg);
        box.exec();
        return;
    }
    QMessageBox box(msg_type, QObject::tr("Tesvira Notification"), msg);
    // Messages quote paths, IDs and outside programs' errors: shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
