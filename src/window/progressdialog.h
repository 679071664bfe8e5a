#pragma once
// The window that accompanies an export run.

#include "engine/run/exportresult.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ProgressDialog;
}

class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window; its child "centralwidget" is disabled while the run counts.
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    // Shows an empty bar for a run of total outputs and takes the window's central area.
    void initialize_dialog(int total = 1);

signals:
    void process_canceled();

public slots:
    // The run's own numbers: the bar's range is the event's total and its value the event's done.
    void update_export_progression(const ExportProgress &progress);
    // The run has ended, whatever its count: the dialog closes and the window is given back.
    void run_finished();

private slots:
    void handle_cancel_button();

private:
    void set_central_area_enabled(bool enabled);

    std::unique_ptr<Ui::ProgressDialog> ui;
};
