/*
 * Shows how far an export run has got and keeps the main window's central area disabled meanwhile.
 * Each run starts with initialize_dialog, update_export_progression then moves the bar, and
 * run_finished closes the dialog. Cancelling only emits process_canceled and changes the dialog's
 * texts and button; run_finished is still needed to enable the central area again.
 */
#include "window/progressdialog.h"

#include "window/resources.h"

#include "ui_progressdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace {

QStringList header_messages()
{
    return {
        ProgressDialog::tr("Please enjoy your coffee..."),
        ProgressDialog::tr("It won't take long..."),
        ProgressDialog::tr("Maybe you want to change the playlist?"),
        ProgressDialog::tr("Get some water to drink..."),
        ProgressDialog::tr("Just relax..."),
        ProgressDialog::tr("Take a break"),
        ProgressDialog::tr("We got you"),
        ProgressDialog::tr("Processing your images..."),
        ProgressDialog::tr("Please wait..."),
    };
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::ProgressDialog>())
{
    register_window_resources();
    ui->setupUi(this);
}

// Defaulted here because unique_ptr needs the complete Ui::ProgressDialog to delete it, and the
// header only declares that type.
ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::initialize_dialog(int total)
{
    const QStringList messages = header_messages();
    // bounded excludes its upper limit, so nine messages give an index from 0 to 8.
    ui->label_exporting->setText(messages.at(QRandomGenerator::global()->bounded(messages.size())));
    // The bar keeps its 0 from the layout, below the range: it shows empty and without a
    // percentage until the first file is counted, which then reads 0 %.
    ui->progress_bar->setRange(1, total);
    set_central_area_enabled(false);
    // A cancelled earlier run leaves the button disabled.
    ui->btn_cancel->setEnabled(true);
    // The unique connection keeps repeated runs of one dialog from emitting process_canceled
    // several times per click.
    connect(ui->btn_cancel, &QPushButton::clicked, this, &ProgressDialog::handle_cancel_button, Qt::UniqueConnection);
}

void ProgressDialog::update_export_progression(const ExportProgress &progress)
{
    ui->label_currentfile->setText(progress.file);
    ui->progress_bar->setRange(1, std::max(1, progress.total));
    // The percentage counts from the minimum of 1: 3 done of 5 reads (3 - 1) / (5 - 1), or 50 %.
    ui->progress_bar->setValue(progress.done);
}

void ProgressDialog::run_finished()
{
    close();
    set_central_area_enabled(true);
}

void ProgressDialog::handle_cancel_button()
{
    emit process_canceled();
    ui->label_exporting->setText(tr("Aborting exports..."));
    ui->label_currentfile->setText(tr("Aborting export processes, please wait ..."));
    // Disabled at once, so a second press cannot cancel again.
    ui->btn_cancel->setEnabled(false);
}

void ProgressDialog::set_central_area_enabled(bool enabled)
{
    if (!parentWidget())
        return;
    if (auto *central = parentWidget()->findChild<QWidget *>(QStringLiteral("centralwidget")))
        central->setEnabled(enabled);
}
