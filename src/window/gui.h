#pragma once
// The application's only window: pre-fills its fields, checks the outside programs, launches an
// export run and reports how it ended.

#include "engine/configs.h"
#include "engine/console.h"
#include "engine/exportplan.h"
#include "engine/job.h"
#include "window/ui_tesvira.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class ProgressDialog;
class TesviraUpdater;

class TesviraWindow : public QMainWindow, public Ui_Tesvira
{
    Q_OBJECT
    Q_PROPERTY(QString local_version MEMBER local_version)

public:
    // Reads the program's own options from the application's argument list.
    explicit TesviraWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // The same with an explicit argument list (program name excluded), as given on a command line.
    explicit TesviraWindow(const QStringList &arguments, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~TesviraWindow() override;

    void initialize_gui();

    // The button handlers are plain member functions on purpose: as slots, the connect-by-name
    // pass of setupUi would connect some of them a second time.
    void on_btn_extratools_clicked();
    void on_btn_opensvg_clicked();
    void on_btn_browse_inkscapepath_clicked();
    void on_btn_browse_ghostscriptpath_clicked();
    void on_btn_browse_outputdir();
    void on_btn_export_clicked();

    bool is_valid_inkscape();
    bool is_valid_ghostscript();

    void prepare_export_data();
    bool check_options();
    bool is_outputdir_confirmed();
    QString get_tmp_exportdir();
    void export_finished_handler(const TesviraFailureList &failures, const QString &elapsed);

    // True while a job has been started and its completion not yet handled.
    bool is_exporting() const { return !export_job.isNull() && run_in_progress; }

    TesviraOptions options;
    TesviraConfigs appconfigs;
    QString local_version;
    TesviraUpdater *updater = nullptr;
    std::optional<QString> tmp_exportsdir;
    TesviraExportPlan export_plan;
    ProgressDialog *ourprogressbar = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load_settings();
    void warn_missing_tools();
    void connect_buttons();
    bool check_output_folder();
    void start_export();
    void redirect_output_to_log();
    bool keep_log_in_output_folder();
    void cancel_running_export();

    QPointer<TesviraThread> export_job;
    QString export_log;  // the log file that is the standard output of the current run
    bool run_in_progress = false;
    bool closing = false;
};
