#include "window/tesvirawindow.h"

#include "engine/error.h"
#include "engine/incremental/manifest.h"
#include "engine/request/exportplanner.h"
#include "engine/run/exportrun.h"
#include "engine/run/tesviratimer.h"
#include "window/abouttext.h"
#include "window/dialogs.h"
#include "window/exportreport.h"
#include "window/matchpreviewpanel.h"
#include "window/progressdialog.h"
#include "window/resources.h"
#include "window/tesviraupdater.h"
#include "window/toolcheck.h"
#include "window/watchpanel.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <memory>
#include <stdexcept>

TesviraWindow::TesviraWindow(const QStringList &arguments, QWidget *parent, Qt::WindowFlags flags)
    : TesviraWindow(TesviraOptions(arguments), parent, flags)
{
}

TesviraWindow::TesviraWindow(const TesviraOptions &parsed, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), options(parsed), ui(std::make_unique<Ui::MainWindow>())
{
    load_settings();
    local_version = appconfigs.get_current_version();
    register_window_resources();
    ui->setupUi(this);
    // The About text carries the version report and the build-time addresses: no layout file can.
    ui->TesviraDescription->setHtml(about_text());
    warn_missing_tools();
    initialize_gui();
    updater = new TesviraUpdater(this);
    connect_buttons();

    match_preview = std::make_unique<MatchPreviewPanel>(ui->label_match_count, ui->list_matches);
    const auto look = [this] { match_preview->schedule(ui->field_svginput->text(), ui->field_pattern->text()); };
    connect(ui->field_svginput, &QLineEdit::textChanged, this, look);
    connect(ui->field_pattern, &QLineEdit::textChanged, this, look);
    look();
    watch_panel = std::make_unique<WatchPanel>(ui->checkBox_keep_exporting, ui->label_keep_exporting);
    ui->checkBox_keep_exporting->setChecked(appconfigs.get_keep_exporting());
}

TesviraWindow::~TesviraWindow()
{
    // The run is a child of the window and ends before it: no program outlives the window.
    if (export_run) {
        closing = true;
        delete export_run;
    }
}

void TesviraWindow::load_settings()
{
    try {
        appconfigs.load_from_file();
    } catch (const std::exception &error) {
        appconfigs = TesviraConfigs();
        show_message(QMessageBox::Critical,
                     tr("The settings file %1 could not be read (%2). Tesvira starts with default settings; "
                        "they are saved again when you close the window.")
                         .arg(TesviraConfigs::config_file(), QString::fromUtf8(error.what())));
    }
}

void TesviraWindow::warn_missing_tools()
{
    // Asked once each: while no path is stored every call searches the command path again.
    const QString inkscape = appconfigs.get_inkscape_path();
    if (inkscape.isEmpty())
        show_message(QMessageBox::Critical,
                     tr("Inkscape not detected, if you're using AppImage/Portable version of Inkscape, please "
                        "configure it on the Settings tab"));
    options.inkscape_path = inkscape;

    const QString ghostscript = appconfigs.get_ghostscript_path();
    if (ghostscript.isEmpty())
        show_message(QMessageBox::Warning,
                     tr("Ghostscript not detected, please configure it in the Settings tab or you can't do "
                        "BOOKLET/PDF/JPG/EPS exports with CMYK mode"));
    options.ghostscript_path = ghostscript;
}

void TesviraWindow::initialize_gui()
{
    if (!options.inputfile.isEmpty())
        ui->field_svginput->setText(options.inputfile);
    if (!options.outputdir.isEmpty())
        ui->field_exportdir->setText(options.outputdir);
    if (!options.pattern.isEmpty())
        ui->field_pattern->setText(options.pattern);

    const FormatSet chosen = options.formats();
    for (const Format format : formats::all())
        if (chosen.has(format))
            format_box(format)->setChecked(true);

    ui->combo_colorspace->setCurrentIndex(options.colorspace == QLatin1String("cmyk") ? 0 : 1);
    ui->field_dpi->setValue(options.dpi != 0 ? options.dpi : appconfigs.get_dpi());
    ui->field_quality->setValue(options.quality != 0 ? options.quality : appconfigs.get_quality());
    ui->field_inkscape_path->setText(!options.inkscape_path.isEmpty() ? options.inkscape_path
                                                                      : appconfigs.get_inkscape_path());
    ui->field_ghostscript_path->setText(!options.ghostscript_path.isEmpty() ? options.ghostscript_path
                                                                            : appconfigs.get_ghostscript_path());
    ui->spinBox_Threads->setValue(appconfigs.get_threads_config());
    ui->field_name_template->setText(appconfigs.get_name_template());
    ui->field_sizes->setText(appconfigs.get_sizes());
    ui->checkBox_overview->setChecked(appconfigs.get_overview());
    ui->checkBox_changed_only->setChecked(appconfigs.get_changed_only());
    ui->checkBox_write_manifest->setChecked(appconfigs.get_write_manifest());
    // Sets named on the command line take the place of the stored ones; a flag can only turn on.
    const std::vector<Preset> presets = options.presets_text.isNull() ? appconfigs.get_presets() : options.presets;
    for (const Preset preset : screensets::all())
        preset_box(preset)->setChecked(std::find(presets.cbegin(), presets.cend(), preset) != presets.cend());
    ui->checkBox_optimize->setChecked(options.optimize || appconfigs.get_optimize());
    ui->checkBox_pdfx->setChecked(appconfigs.get_pdfx());
    ui->field_output_profile->setText(appconfigs.get_output_profile());
    ui->field_bleed->setText(appconfigs.get_bleed());
    ui->checkBox_crop_marks->setChecked(appconfigs.get_crop_marks());
    ui->field_cache_folder->setText(appconfigs.get_cache_folder());
    ui->combo_missing_fonts->setCurrentIndex(appconfigs.get_fail_missing_fonts() ? 1 : 0);
    ui->checkBox_text_to_path->setChecked(appconfigs.get_text_to_path());
    ui->checkBox_verify_vectors->setChecked(appconfigs.get_verify_vectors());
    ui->tabWidget->setCurrentIndex(0);
    ui->banner_update->hide();
}

void TesviraWindow::connect_buttons()
{
    connect(ui->btn_extratools, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_extratools_clicked);
    connect(ui->btn_browse_inkscape, &QAbstractButton::clicked, this,
            &TesviraWindow::on_btn_browse_inkscapepath_clicked);
    connect(ui->btn_browse_ghostscript, &QAbstractButton::clicked, this,
            &TesviraWindow::on_btn_browse_ghostscriptpath_clicked);
    connect(ui->btn_browse_profile, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_browse_profile_clicked);
    connect(ui->btn_opensvg, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_opensvg_clicked);
    connect(ui->btn_export, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_export_clicked);
    connect(ui->btn_browse_outputdir, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_browse_outputdir);
    connect(ui->btn_browse_cache_folder, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_browse_cache_folder);
}

void TesviraWindow::on_btn_extratools_clicked()
{
    show_message(QMessageBox::Information, tr("Whoops! Coming Soon :*"));
}

void TesviraWindow::on_btn_opensvg_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open SVG Image"), QString(), tr("SVG Images (*.svg)"));
    if (path.isEmpty())
        return;
    options.inputfile = path;
    ui->field_svginput->setText(path);
}

void TesviraWindow::on_btn_browse_inkscapepath_clicked()
{
    // Offered again until the user picks a program or gives up; the previous path stays meanwhile.
    for (;;) {
        const QString path = QFileDialog::getOpenFileName(this, tr("Inkscape Path"), QString(),
                                                          tr("Executable Files (*)"));
        if (path.isEmpty())
            return;
        if (ToolCheck::is_executable_file(path)) {
            options.inkscape_path = path;
            ui->field_inkscape_path->setText(path);
            return;
        }
        show_message(QMessageBox::Critical, tr("Invalid Inkscape Executable File"));
    }
}

void TesviraWindow::on_btn_browse_profile_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Output Profile"), ui->field_output_profile->text(),
                                                      tr("ICC Profiles (*.icc *.icm);;All Files (*)"));
    // Whether it is a CMYK profile the export's check says, in the same words as for a typed path.
    if (!path.isEmpty())
        ui->field_output_profile->setText(path);
}

void TesviraWindow::on_btn_browse_ghostscriptpath_clicked()
{
    for (;;) {
        const QString path = QFileDialog::getOpenFileName(this, tr("Ghostscript Path"), QString(),
                                                          tr("Executable Files (*)"));
        if (path.isEmpty())
            return;
        if (ToolCheck::is_executable_file(path)) {
            options.ghostscript_path = path;
            ui->field_ghostscript_path->setText(path);
            return;
        }
        show_message(QMessageBox::Critical, tr("Invalid Ghostscript Executable File"));
    }
}

void TesviraWindow::on_btn_browse_outputdir()
{
    const QString path = QFileDialog::getExistingDirectory(this, tr("Select Output Directory"), QString(),
                                                           QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    options.outputdir = path;
    ui->field_exportdir->setText(path);
}

void TesviraWindow::on_btn_browse_cache_folder()
{
    const QString path = QFileDialog::getExistingDirectory(this, tr("Select Cache Folder"),
                                                           ui->field_cache_folder->text(), QFileDialog::ShowDirsOnly);
    if (!path.isEmpty())
        ui->field_cache_folder->setText(path);
}

void TesviraWindow::closeEvent(QCloseEvent *event)
{
    cancel_running_export();
    watch_panel->stop();

    // A DPI or quality of 0 is refused by the store: the stored value stays and the rest is saved.
    try {
        appconfigs.set_dpi(ui->field_dpi->value());
    } catch (const std::invalid_argument &) {
    }
    appconfigs.set_ghostscript_path(ui->field_ghostscript_path->text());
    appconfigs.set_inkscape_path(ui->field_inkscape_path->text());
    appconfigs.set_threads_config(ui->spinBox_Threads->value());
    appconfigs.set_output_dir(ui->field_exportdir->text());
    try {
        appconfigs.set_quality(ui->field_quality->value());
    } catch (const std::invalid_argument &) {
    }
    // Fields a run would refuse keep the stored values too.
    try {
        appconfigs.set_name_template(ui->field_name_template->text());
    } catch (const std::invalid_argument &) {
    }
    try {
        appconfigs.set_sizes(ui->field_sizes->text());
    } catch (const std::invalid_argument &) {
    }
    appconfigs.set_overview(ui->checkBox_overview->isChecked());
    appconfigs.set_changed_only(ui->checkBox_changed_only->isChecked());
    appconfigs.set_keep_exporting(ui->checkBox_keep_exporting->isChecked());
    appconfigs.set_write_manifest(ui->checkBox_write_manifest->isChecked());
    appconfigs.set_presets(chosen_presets());
    appconfigs.set_optimize(ui->checkBox_optimize->isChecked());
    appconfigs.set_pdfx(ui->checkBox_pdfx->isChecked());
    appconfigs.set_output_profile(ui->field_output_profile->text().trimmed());
    try {
        appconfigs.set_bleed(ui->field_bleed->text());
    } catch (const std::invalid_argument &) {
    }
    appconfigs.set_crop_marks(ui->checkBox_crop_marks->isChecked());
    appconfigs.set_cache_folder(ui->field_cache_folder->text());
    appconfigs.set_fail_missing_fonts(ui->combo_missing_fonts->currentIndex() == 1);
    appconfigs.set_text_to_path(ui->checkBox_text_to_path->isChecked());
    appconfigs.set_verify_vectors(ui->checkBox_verify_vectors->isChecked());
    try {
        appconfigs.write_to_file();
    } catch (const std::exception &error) {
        show_message(QMessageBox::Critical, tr("Your settings could not be saved to %1 (%2).")
                                                .arg(TesviraConfigs::config_file(), QString::fromUtf8(error.what())));
    }
    event->accept();
}

void TesviraWindow::cancel_running_export()
{
    if (!is_exporting())
        return;
    closing = true;
    export_run->cancel();
    // The event loop ends with this window: the run's end is handled now, so its temporary folder
    // is removed and its log kept.
    export_run->wait();
    closing = false;
}

// ---------------------------------------------------------------------------------------------
// Export launch and completion

QCheckBox *TesviraWindow::format_box(Format format) const
{
    switch (format) {
    case Format::Png: return ui->checkBox_PNG;
    case Format::Jpg: return ui->checkBox_JPG;
    case Format::Webp: return ui->checkBox_WEBP;
    case Format::Pdf: return ui->checkBox_PDF;
    case Format::Eps: return ui->checkBox_EPS;
    case Format::Svg: return ui->checkBox_SVG;
    case Format::Booklet: return ui->checkBox_BOOK;
    case Format::Zip: return ui->checkBox_ZIP;
    }
    return nullptr;
}

QCheckBox *TesviraWindow::preset_box(Preset preset) const
{
    switch (preset) {
    case Preset::Android: return ui->checkBox_preset_android;
    case Preset::Ios: return ui->checkBox_preset_ios;
    case Preset::Favicon: return ui->checkBox_preset_favicon;
    }
    return nullptr;
}

std::vector<Preset> TesviraWindow::chosen_presets() const
{
    std::vector<Preset> chosen;
    for (const Preset preset : screensets::all())
        if (preset_box(preset)->isChecked())
            chosen.push_back(preset);
    return chosen;
}

void TesviraWindow::prepare_export_data()
{
    options.inputfile = ui->field_svginput->text();
    options.inkscape_path = ui->field_inkscape_path->text();
    options.outputdir = ui->field_exportdir->text();
    options.pattern = ui->field_pattern->text();
    options.dpi = ui->field_dpi->value();
    options.quality = ui->field_quality->value();
    options.threads = ui->spinBox_Threads->value();

    request = ExportRequest();
    request.inputfile = options.inputfile;
    request.outputdir = options.outputdir;
    request.pattern = options.pattern;
    request.dpi = options.dpi;
    request.quality = options.quality;
    // The combo lists CMYK first: its index, not its display text, says which one is meant.
    request.colourspace = ui->combo_colorspace->currentIndex() == 0 ? ColourSpace::CMYK : ColourSpace::RGB;
    for (const Format format : formats::all())
        request.formats.set(format, format_box(format)->isChecked());
    request.threads = options.threads;
    request.name_template = ui->field_name_template->text();
    request.overview = ui->checkBox_overview->isChecked();
    request.presets = chosen_presets();
    request.optimize = ui->checkBox_optimize->isChecked();
    request.changed_only = ui->checkBox_changed_only->isChecked();
    // The combo lists warn first, then fail.
    request.fail_missing_fonts = ui->combo_missing_fonts->currentIndex() == 1;
    request.text_to_path = ui->checkBox_text_to_path->isChecked();
    request.verify_vectors = ui->checkBox_verify_vectors->isChecked();
    // Changed objects alone cannot be told without a manifest: that choice keeps it written.
    request.manifest = ui->checkBox_write_manifest->isChecked() || request.changed_only;
    request.pdfx = ui->checkBox_pdfx->isChecked();
    request.output_profile = ui->field_output_profile->text().trimmed();
    request.crop_marks = ui->checkBox_crop_marks->isChecked();
    // A bleed that cannot be read is no length: the run's check refuses it.
    QString bleed_problem;
    if (!ExportRequest::length_from_text(ui->field_bleed->text(), &request.bleed, &bleed_problem))
        request.bleed = -1;
    request.cache_dir = ui->field_cache_folder->text().trimmed();
    // Sizes that cannot be read leave none: the run's check refuses that, and the refusal says why.
    sizes_problem.clear();
    if (!ExportRequest::scales_from_text(ui->field_sizes->text(), &request.scales, &sizes_problem))
        request.scales.clear();
    request.inkscape_path = options.inkscape_path;
    // The path typed on the Settings tab is the one checked and the one used.
    options.ghostscript_path = ui->field_ghostscript_path->text();
    request.ghostscript_path = options.ghostscript_path;
}

bool TesviraWindow::is_outputdir_confirmed()
{
    // A folder that does not exist yet is empty: it is created together with the format folders.
    const QDir folder(ExportRun::expand_home(options.outputdir));
    if (!folder.exists() || folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    // Exporting changed objects into a folder an earlier export left is the point of that choice:
    // asking each time would only teach the user to answer without reading.
    if (request.changed_only && QFileInfo::exists(Manifest::path_in(folder.absolutePath())))
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Warning"),
        tr("Your destination folder is not empty when zip option selected. Tesvira will read all file in your "
           "destionation folder and zip them together. You can choose empty directory for zipping current "
           "export only. Export anyway?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        return true;
    show_message(QMessageBox::Information, tr("Export aborted"));
    return false;
}

void TesviraWindow::on_btn_export_clicked()
{
    prepare_export_data();
    // The run checks what it is given, once; the window only words each refusal its own way.
    auto run = std::make_unique<ExportRun>(request);
    try {
        run->check();
    } catch (const BaseTesviraException &error) {
        show_refusal(error, run->tool_fault());
        return;
    }
    if (request.has(Format::Zip) && !is_outputdir_confirmed())
        return;

    try {
        start_export(std::move(run));
    } catch (const BaseTesviraException &error) {
        show_refusal(error, {});
    } catch (const std::exception &error) {
        show_message(QMessageBox::Critical, exportreport::unexpected(error));
    } catch (...) {
        show_message(QMessageBox::Critical, tr("Unknown error: the export could not be started."));
    }
}

void TesviraWindow::show_refusal(const BaseTesviraException &error, const RequestCheck::ToolFault &tool)
{
    const exportreport::Refusal said = exportreport::refusal(error, {options.inputfile, options.outputdir,
                                                                     options.pattern, request.inkscape_path,
                                                                     request.ghostscript_path, sizes_problem, tool});
    // The field to correct is on the Settings page, so take the user there.
    if (said.on_settings_tab)
        ui->tabWidget->setCurrentWidget(ui->Settings);
    show_message(QMessageBox::Critical, said.text);
}

void TesviraWindow::start_export(std::unique_ptr<ExportRun> run)
{
    watch_panel->export_starting();
    run->prepare();

    ourprogressbar = new ProgressDialog(this);
    ourprogressbar->initialize_dialog(run->expected_outputs());
    connect(run.get(), &ExportRun::progress, ourprogressbar,
            qOverload<const ExportProgress &>(&ProgressDialog::update_export_progression));
    connect(ourprogressbar, &ProgressDialog::process_canceled, run.get(), &ExportRun::cancel);
    connect(run.get(), &ExportRun::finished, ourprogressbar, &ProgressDialog::run_finished);
    connect(run.get(), &ExportRun::finished, this, &TesviraWindow::export_finished_handler);

    ourprogressbar->show();
    try {
        run->start();
    } catch (...) {
        ourprogressbar->close();
        ui->centralwidget->setEnabled(true);
        throw;
    }
    run->setParent(this);
    export_run = run.release();
}

void TesviraWindow::export_finished_handler(const ExportResult &result)
{
    if (export_run)
        export_run->deleteLater();
    export_run = nullptr;

    // A run that ends short of its count (failed or cancelled outputs) leaves the dialog waiting.
    if (ourprogressbar)
        ourprogressbar->close();
    ui->centralwidget->setEnabled(true);
    if (closing)
        return;
    watch_panel->export_finished(request, result);

    const exportreport::Message report = exportreport::finished(result, options.pattern);
    show_message(report.icon, report.text, report.scrollable, result.overview_path);
}
