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

    void initialize_dialog(int max_range = 1);

    int max_range = 1;

signals:
    void process_canceled();

public slots:
    // The run's own numbering: the bar shows progress.done of the range, whatever arrived before.
    void update_export_progression(const ExportProgress &progress);
    // One more output finished, counted here.
    void update_export_progression(const QString &finished_job);

private slots:
    // Closes the dialog and gives the window back once the expected count is reached.
    void handle_value_changed(int value);
    void handle_cancel_button();

private:
    void set_central_area_enabled(bool enabled);

    std::unique_ptr<Ui::ProgressDialog> ui;
};
