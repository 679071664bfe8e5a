#include "window/scrollablemessagebox.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>

ScrollableMessageBox::ScrollableMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QWidget *parent)
    : QMessageBox(icon, title, text, QMessageBox::NoButton, parent)
{
    // Reports carry object IDs and file names: shown as they are, never read as markup.
    setTextFormat(Qt::PlainText);

    // The box's own text label; it stays in its place, emptied, so the text shows once.
    auto *own_label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *content = new QLabel(text, this);
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setMargin(4);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(content);
    scroll->setMinimumSize(400, 200);
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(scroll, 0, 1);

    if (own_label)
        own_label->clear();
}
