/*
 * Declares a main window that is also its own layout class and carries the run's options.
 */
#pragma once
// The application's only window.

#include "handler/console.h"
#include "ui/ui_tesvira.h"

#include <QMainWindow>

class TesviraWindow : public QMainWindow, public Ui_Tesvira
{
    Q_OBJECT

public:
    explicit TesviraWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    TesviraOptions options;
};
