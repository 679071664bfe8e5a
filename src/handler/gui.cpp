/*
 * Reads the options from the arguments, then lays out the widgets.
 */
#include "handler/gui.h"

#include <QApplication>

TesviraWindow::TesviraWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      options(QApplication::arguments().mid(1))
{
    setupUi(this);
}
