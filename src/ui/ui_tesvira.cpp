/*
 * Gives the layout class setup and translation steps that do nothing.
 */
#include "ui/ui_tesvira.h"

#include <QMainWindow>

void Ui_Tesvira::setupUi(QMainWindow *) {}
void Ui_Tesvira::retranslateUi(QMainWindow *) {}
