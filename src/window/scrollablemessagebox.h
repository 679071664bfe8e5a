#pragma once
// A message box for long reports: the text sits in a scroll area instead of growing the box.

#include <QMessageBox>
#include <QString>

class ScrollableMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    ScrollableMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent = nullptr);
};
