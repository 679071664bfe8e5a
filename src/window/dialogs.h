#pragma once
// The one way to tell the user something: a modal message box without a parent.

#include <QMessageBox>
#include <QString>

// page: a file the box offers to open in the desktop's browser ("Open overview"); none when empty.
void show_message(QMessageBox::Icon msg_type = QMessageBox::Information, const QString &msg = QStringLiteral("Info"),
                  bool scrollable = false, const QString &page = QString());
