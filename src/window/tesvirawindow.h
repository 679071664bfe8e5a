#pragma once
// The application's only window: pre-fills its fields, checks the outside programs, launches an
// export run and reports how it ended.

#include "engine/options/tesviraoptions.h"
#include "engine/request/exportrequest.h"
#include "engine/run/exportresult.h"
#include "engine/run/requestcheck.h"
#include "engine/settings/tesviraconfigs.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class BaseTesviraException;
class ExportRun;
class MatchPreviewPanel;
class ProgressDialog;
class QCheckBox;
class TesviraUpdater;
class WatchPanel;
namespace Ui {
class MainWindow;
}

// Its widgets are private to it: other parts and tests reach them by their object names.
class TesviraWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString local_version MEMBER local_version)

public:
    // Pre-filled from options parsed beforehand.
    explicit TesviraWindow(const TesviraOptions &options, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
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

    void prepare_export_data();
    bool is_outputdir_confirmed();
    void export_finished_handler(const ExportResult &result);

    // True while a run has been started and its completion not yet handled.
    bool is_exporting() const { return !export_run.isNull(); }

    TesviraOptions options;
    ExportRequest request;  // read from the widgets before each export
    QString sizes_problem;  // why the Sizes field could not be read, for the refusal
    TesviraConfigs appconfigs;
    QString local_version;
    TesviraUpdater *updater = nullptr;
    ProgressDialog *ourprogressbar = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The check box of a format: the one place the window's boxes meet the formats table.
    QCheckBox *format_box(Format format) const;
    QCheckBox *preset_box(Preset preset) const;
    // The platform sets whose boxes are checked, in the order of screensets::all().
    std::vector<Preset> chosen_presets() const;
    void load_settings();
    void warn_missing_tools();
    void connect_buttons();
    // The window's words for each check the run refused the request by.
    void show_refusal(const BaseTesviraException &error, const RequestCheck::ToolFault &tool);
    void start_export(std::unique_ptr<ExportRun> run);
    void cancel_running_export();

    std::unique_ptr<Ui::MainWindow> ui;
    // Ends before the widgets it fills, which the window's base class deletes.
    std::unique_ptr<MatchPreviewPanel> match_preview;
    std::unique_ptr<WatchPanel> watch_panel;
    QPointer<ExportRun> export_run;
    bool closing = false;
};
