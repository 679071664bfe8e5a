#include "window/dialogs.h"

#include "window/scrollablemessagebox.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include <memory>

void show_message(QMessageBox::Icon msg_type, const QString &msg, bool scrollable, const QString &page)
{
    std::unique_ptr<QMessageBox> box;
    if (scrollable) {
        box = std::make_unique<ScrollableMessageBox>(msg_type, QObject::tr("Report"), msg);
    } else {
        box = std::make_unique<QMessageBox>(msg_type, QObject::tr("Tesvira Notification"), msg);
        // Messages quote paths, IDs and outside programs' errors: shown as they are, never read as markup.
        box->setTextFormat(Qt::PlainText);
    }
    QPushButton *open = nullptr;
    if (!page.isEmpty()) {
        // OK stays the answer to Enter and Escape: the browser opens only when asked for.
        QPushButton *ok = box->addButton(QMessageBox::Ok);
        open = box->addButton(QObject::tr("Open overview"), QMessageBox::ActionRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    box->exec();
    if (open && box->clickedButton() == open)
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
