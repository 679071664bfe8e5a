/*
 * Runs the main window: it loads the stored settings, fills the fields, checks an export request,
 * hands it to a worker thread and reports how it ended. The fields are copied into options, which
 * the checks and the planner read and the thread receives together with export_plan. Standard
 * output goes to a temporary log before the drawing is read, and the log is copied to the output
 * folder when there are failures. Completion returns as a queued signal; if the window closes
 * during an export, it waits for the thread and delivers that signal by hand before saving the
 * settings.
 */
#include "window/gui.h"

#include "window/dialogs.h"
#include "engine/error.h"
#include "engine/exportplanner.h"
#include "window/progressdialog.h"
#include "engine/toolprobe.h"
#include "window/updater.h"
#include "engine/svgparser.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <typeinfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace {

// What the user reads about one outside program when its check fails.
struct ToolTexts {
    // Fills the name into the two messages that tool_problem() writes itself, for a failed launch
    // and for an unexpected exit.
    QString name;
    // tool_problem() picks among the three texts: unset for an empty path, missing when the probe
    // throws TesviraToolMissingError, invalid when the probe returns false.
    QString unset;
    QString missing;
    QString invalid;
};

ToolTexts inkscape_texts()
{
    // Built at each call, so tr() uses whichever translator is installed at that moment. The
    // values fill ToolTexts by position: swapping two would still compile but show the wrong
    // message.
    return {QStringLiteral("Inkscape"),
            TesviraWindow::tr("Please set Inkscape path first. It usually in /usr/bin/inkscape for Linux or "
                              "C:/Program File/Inkscape/Inkscape.exe for Windows"),
            TesviraWindow::tr("Specified path doesn't exists! Please provide valid Inkscape path. It usually in "
                              "/usr/bin/inkscape for Linux or C:/Program File/Inkscape/Inkscape.exe for Windows"),
            TesviraWindow::tr("Invalid Inkscape Binary! Please provide valid Inkscape path. It usually in "
                              "/usr/bin/inkscape for Linux or C:/Program File/Inkscape/Inkscape.exe for Windows")};
}

ToolTexts ghostscript_texts()
{
    // Same positions as in inkscape_texts(): name, unset, missing, invalid.
    return {QStringLiteral("Ghostscript"),
            TesviraWindow::tr("Please set Ghostscript path first. It usually in /usr/bin/gs for Linux or "
                              "C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows"),
            TesviraWindow::tr("Specified path doesn't exists! Please provide valid Ghostscript path. It usually "
                              "in /usr/bin/gs for Linux or C:/Program Files/Ghostscript/bin/gswin32c.exe for "
                              "Windows"),
            TesviraWindow::tr("Invalid Ghostscript Binary! Please provide valid Ghostscript path. It usually in "
                              "/usr/bin/gs for Linux or C:/Program Files/Ghostscript/bin/gswin32c.exe for "
                              "Windows")};
}

// Runs the probe and returns the message for the user, or an empty text when the program answered.
QString tool_problem(const ToolTexts &texts, const QString &path, bool (*probe)(const QString &))
{
    if (path.isEmpty())
        return texts.unset;
    try {
        // True from the probe becomes an empty text, which the callers read as no problem. The
        // exceptions caught below become messages; other types pass on to the caller.
        return probe(path) ? QString() : texts.invalid;
    } catch (const TesviraToolMissingError &) {
        return texts.missing;
    } catch (const TesviraLaunchError &error) {
        // One arg() call with three values fills the places in a single pass, so a path that
        // itself holds "%3" stays unchanged. The name is used twice because %1 occurs twice.
        return TesviraWindow::tr("%1 at %2 could not be started (%3). Please check that this file is the %1 "
                                 "program and that you may run it, or choose another path on the Settings tab.")
            .arg(texts.name, path, error.text());
    } catch (const TesviraToolExitError &error) {
        return TesviraWindow::tr("%1 at %2 did not answer its check as expected (%3). Please check that this "
                                 "program works, or choose another path on the Settings tab.")
            .arg(texts.name, path, error.text());
    }
}

// A program the user picks must be a file this user may run; Windows has no execute permission.
bool is_executable_file(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.exists();
#else
    // isFile() is needed besides isExecutable(): folders usually carry the execute bit too and
    // would pass without it.
    return info.isFile() && info.isExecutable();
#endif
}

QString readable_type_name(const std::exception &error)
{
    // typeid on a reference to a polymorphic class gives the type of the object thrown, so a
    // std::runtime_error caught as std::exception is still named as what it is.
    const char *name = typeid(error).name();
#if defined(__GNUG__)
    int status = 0;
    // With GCC or Clang the raw name is mangled, for example "St13runtime_error" for
    // std::runtime_error. Given a null buffer, the call allocates the result with malloc, so it is
    // copied into a QString and then released with free, not delete.
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        const QString readable = QString::fromUtf8(demangled);
        std::free(demangled);
        return readable;
    }
#endif
    return QString::fromUtf8(name);
}

QString error_report(const QString &kind, const QString &message)
{
    // An empty message gives the kind alone, without a dangling colon.
    return message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
}

// Everything printed so far must reach the log file before it is copied.
void flush_standard_output()
{
    // cout goes first because it may pass its text on to the C stream, which fflush then empties
    // into the descriptor. In the other order, text could be left behind in that stream.
    std::cout.flush();
    std::fflush(stdout);
#ifdef Q_OS_WIN
    // Asks the system to write the file's data to disk, as fsync does on the other platforms.
    _commit(_fileno(stdout));
#else
    ::fsync(STDOUT_FILENO);
#endif
}

}  // namespace

// Drops argument 0, the program's own name. QApplication must already exist, since the list is
// taken from it.
TesviraWindow::TesviraWindow(QWidget *parent, Qt::WindowFlags flags)
    : TesviraWindow(QApplication::arguments().mid(1), parent, flags)
{
}

TesviraWindow::TesviraWindow(const QStringList &arguments, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), options(arguments)
{
    // export_finished is emitted by the job's thread and reaches the window through the event
    // queue. Qt can queue the failure list only if its type is registered under this name;
    // otherwise the completion would not arrive.
    qRegisterMetaType<TesviraFailureList>("TesviraFailureList");
    // The order of the following steps counts. The settings must be loaded before the tool check
    // and the fields read them, and setupUi() has to run before initialize_gui() and
    // connect_buttons() use the widgets. The updater follows because its parent must offer the
    // banner label.
    load_settings();
    local_version = appconfigs.get_current_version();
    setupUi(this);
    warn_missing_tools();
    initialize_gui();
    tmp_exportsdir.reset();
    updater = new TesviraUpdater(this);
    connect_buttons();
}

TesviraWindow::~TesviraWindow()
{
    // The job is a child of the window: it must not be destroyed while its thread still runs.
    if (export_job && export_job->isRunning()) {
        // stop() only keeps waiting tasks from starting, so wait() can last until the running ones
        // have ended. Destroying a QThread that still runs would abort the program.
        export_job->stop();
        export_job->wait();
    }
}

void TesviraWindow::load_settings()
{
    try {
        appconfigs.load_from_file();
    } catch (const std::exception &error) {
        // Begins again with a fresh object, because a load that stops halfway could leave a mix of
        // read and default values.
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
    // Handed on through options, so initialize_gui() can show a path that was found without asking
    // the store a second time.
    options.inkscape_path = inkscape;

    const QString ghostscript = appconfigs.get_ghostscript_path();
    // A warning here but a critical message for Inkscape: each export checks Inkscape, while
    // Ghostscript is checked only when the planner says the chosen options need it.
    if (ghostscript.isEmpty())
        show_message(QMessageBox::Warning,
                     tr("Ghostscript not detected, please configure it in the Settings tab or you can't do "
                        "BOOKLET/PDF/JPG/EPS exports with CMYK mode"));
    options.ghostscript_path = ghostscript;
}

void TesviraWindow::initialize_gui()
{
    if (!options.inputfile.isEmpty())
        field_svginput->setText(options.inputfile);
    if (!options.outputdir.isEmpty())
        field_exportdir->setText(options.outputdir);
    if (!options.pattern.isEmpty())
        field_pattern->setText(options.pattern);

    // Pairs each option with its check box. The loop only sets checks and never clears them, so a
    // false flag leaves the box as the layout made it.
    const struct {
        bool flag;
        QCheckBox *box;
    } flags[] = {
        {options.with_jpg, checkBox_JPG},         {options.with_png, checkBox_PNG},
        {options.with_eps, checkBox_EPS},         {options.with_pdf, checkBox_PDF},
        {options.with_booklet, checkBox_BOOK},    {options.with_svg, checkBox_SVG},
        {options.with_webp, checkBox_WEBP},       {options.with_zip, checkBox_ZIP},
    };
    for (const auto &entry : flags)
        if (entry.flag)
            entry.box->setChecked(true);

    // Exactly "cmyk" in lower case selects entry 0; any other text, an empty one included, selects
    // entry 1. This relies on the order of the entries in the layout.
    combo_colorspace->setCurrentIndex(options.colorspace == QLatin1String("cmyk") ? 0 : 1);
    // 0 stands for "not given". With a stored DPI of 96, an option of 0 shows 96 and an option of
    // 300 shows 300; quality follows the same rule.
    field_dpi->setValue(options.dpi != 0 ? options.dpi : appconfigs.get_dpi());
    field_quality->setValue(options.quality != 0 ? options.quality : appconfigs.get_quality());
    field_inkscape_path->setText(!options.inkscape_path.isEmpty() ? options.inkscape_path
                                                                   : appconfigs.get_inkscape_path());
    field_ghostscript_path->setText(!options.ghostscript_path.isEmpty() ? options.ghostscript_path
                                                                         : appconfigs.get_ghostscript_path());
    spinBox_Threads->setValue(appconfigs.get_threads_config());
    tabWidget->setCurrentIndex(0);
    // Stays hidden until the updater has found a newer version.
    banner_update->hide();
}

void TesviraWindow::connect_buttons()
{
    connect(btn_extratools, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_extratools_clicked);
    connect(btn_browse_inkscape, &QAbstractButton::clicked, this,
            &TesviraWindow::on_btn_browse_inkscapepath_clicked);
    connect(btn_browse_ghostscript, &QAbstractButton::clicked, this,
            &TesviraWindow::on_btn_browse_ghostscriptpath_clicked);
    connect(btn_opensvg, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_opensvg_clicked);
    connect(btn_export, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_export_clicked);
    connect(btn_browse_outputdir, &QAbstractButton::clicked, this, &TesviraWindow::on_btn_browse_outputdir);
}

void TesviraWindow::on_btn_extratools_clicked()
{
    show_message(QMessageBox::Information, tr("Whoops! Coming Soon :*"));
}

void TesviraWindow::on_btn_opensvg_clicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open SVG Image"), QString(), tr("SVG Images (*.svg)"));
    // A cancelled dialog returns an empty path; the earlier choice then stays in both options and
    // field.
    if (path.isEmpty())
        return;
    options.inputfile = path;
    field_svginput->setText(path);
}

void TesviraWindow::on_btn_browse_inkscapepath_clicked()
{
    // Offered again until the user picks a program or gives up; the previous path stays meanwhile.
    for (;;) {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Inkscape Path"), QString(), tr("Executable Files (*)"));
        if (path.isEmpty())
            return;
        if (is_executable_file(path)) {
            options.inkscape_path = path;
            // The field must change along with the option: the next export reads the path back
            // from the field and would otherwise bring back the old one.
            field_inkscape_path->setText(path);
            return;
        }
        show_message(QMessageBox::Critical, tr("Invalid Inkscape Executable File"));
    }
}

void TesviraWindow::on_btn_browse_ghostscriptpath_clicked()
{
    // Same loop as for Inkscape: it ends only when the dialog is cancelled or the picked file
    // passes is_executable_file().
    for (;;) {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Ghostscript Path"), QString(), tr("Executable Files (*)"));
        if (path.isEmpty())
            return;
        if (is_executable_file(path)) {
            options.ghostscript_path = path;
            field_ghostscript_path->setText(path);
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
    field_exportdir->setText(path);
}

bool TesviraWindow::is_valid_inkscape()
{
    // On an export, prepare_export_data() has just copied the field, so this changes nothing then.
    // It serves a call made before the option was filled.
    if (options.inkscape_path.isEmpty())
        options.inkscape_path = field_inkscape_path->text();
    const QString problem = tool_problem(inkscape_texts(), options.inkscape_path, &toolprobe::is_inkscape);
    if (problem.isEmpty())
        return true;
    show_message(QMessageBox::Critical, problem);
    // The path is fixed on the Settings page, so take the user there.
    tabWidget->setCurrentWidget(Settings);
    return false;
}

bool TesviraWindow::is_valid_ghostscript()
{
    // Same fallback as in is_valid_inkscape(), for a call made before the option was filled.
    if (options.ghostscript_path.isEmpty())
        options.ghostscript_path = field_ghostscript_path->text();
    const QString problem =
        tool_problem(ghostscript_texts(), options.ghostscript_path, &toolprobe::is_ghostscript);
    if (problem.isEmpty())
        return true;
    show_message(QMessageBox::Critical, problem);
    tabWidget->setCurrentWidget(Settings);
    return false;
}

void TesviraWindow::closeEvent(QCloseEvent *event)
{
    // Comes first, so that the job has ended and its completion is handled while the window and
    // its widgets still exist.
    cancel_running_export();

    // A DPI or quality of 0 is refused by the store: the stored value stays and the rest is saved.
    try {
        // Each of the two setters that can refuse has its own try block. With DPI 0 and quality
        // 80, set_dpi() throws and the stored DPI stays, yet the paths, the threads and the 80 are
        // still taken over.
        appconfigs.set_dpi(field_dpi->value());
    } catch (const std::invalid_argument &) {
    }
    appconfigs.set_ghostscript_path(field_ghostscript_path->text());
    appconfigs.set_inkscape_path(field_inkscape_path->text());
    appconfigs.set_threads_config(spinBox_Threads->value());
    appconfigs.set_output_dir(field_exportdir->text());
    try {
        appconfigs.set_quality(field_quality->value());
    } catch (const std::invalid_argument &) {
    }
    try {
        appconfigs.write_to_file();
    } catch (const std::exception &error) {
        show_message(QMessageBox::Critical,
                     tr("Your settings could not be saved to %1 (%2).")
                         .arg(TesviraConfigs::config_file(), QString::fromUtf8(error.what())));
    }
    // Accepted even when saving failed: the user has seen the message, and the window closes all
    // the same.
    event->accept();
}

void TesviraWindow::cancel_running_export()
{
    if (!is_exporting())
        return;
    // Must be set before the queued completion is delivered below: export_finished_handler() then
    // cleans up but returns before showing any report.
    closing = true;
    export_job->stop();
    export_job->wait();
    // The job's completion is still queued, and the event loop ends with this window: handle it
    // now so the temporary folder is removed and the log kept.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    closing = false;
}

// ---------------------------------------------------------------------------------------------
// Export launch and completion

void TesviraWindow::prepare_export_data()
{
    // From here on the fields decide. Each export overwrites what the arguments or the browse
    // buttons had put into options, so an edit typed by hand counts as well.
    options.inputfile = field_svginput->text();
    options.inkscape_path = field_inkscape_path->text();
    options.outputdir = field_exportdir->text();
    options.pattern = field_pattern->text();
    options.dpi = field_dpi->value();
    options.quality = field_quality->value();
    options.colorspace = combo_colorspace->currentText();
    options.with_png = checkBox_PNG->isChecked();
    options.with_jpg = checkBox_JPG->isChecked();
    options.with_eps = checkBox_EPS->isChecked();
    options.with_pdf = checkBox_PDF->isChecked();
    options.with_svg = checkBox_SVG->isChecked();
    options.with_webp = checkBox_WEBP->isChecked();
    options.with_booklet = checkBox_BOOK->isChecked();
    options.with_zip = checkBox_ZIP->isChecked();
    options.threads = spinBox_Threads->value();
}

bool TesviraWindow::check_options()
{
    // More than a check: it also rebuilds the list of format names for this export, dropping
    // whatever the previous click left there.
    export_plan.export_formats = exportplanner::format_names(options);
    return !export_plan.export_formats.isEmpty();
}

bool TesviraWindow::check_output_folder()
{
    // An empty folder text would put the format folders at the root of the file system.
    if (options.outputdir.isEmpty()) {
        show_message(QMessageBox::Critical,
                     tr("No output folder specified, export aborted! Please choose one with the Browse button."));
        return false;
    }
    const QFileInfo folder(options.outputdir);
    // Only an existing path that is not a folder is refused. A path that does not exist passes,
    // because start_export() creates it together with the format folders.
    if (folder.exists() && !folder.isDir()) {
        show_message(QMessageBox::Critical,
                     tr("Output folder: %1 is not a folder, export aborted! Please choose a folder.")
                         .arg(options.outputdir));
        return false;
    }
    return true;
}

bool TesviraWindow::is_outputdir_confirmed()
{
    // A folder that does not exist yet is empty: it is created together with the format folders.
    const QDir folder(options.outputdir);
    // Hidden and system entries count as content, so a folder holding nothing but a dot file still
    // brings up the question.
    if (!folder.exists() || folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    // No is the default button, so pressing Enter without reading does not start the export.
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
    // Must run before the checks, which look at options and not at the widgets. Each failed check
    // shows its own message and ends the click, so start_export() only sees a request that passed
    // them all.
    prepare_export_data();
    if (!is_valid_inkscape())
        return;
    // The && skips the Ghostscript probe when it is not needed, so an unset path does not block
    // such an export.
    if (exportplanner::needs_ghostscript(options) && !is_valid_ghostscript())
        return;
    if (options.inputfile.isEmpty()) {
        show_message(QMessageBox::Critical, tr("No SVG specified!"));
        return;
    }
    if (!QFileInfo::exists(options.inputfile)) {
        show_message(QMessageBox::Critical,
                     tr("SVG File: %1 is not exist, export aborted!").arg(options.inputfile));
        return;
    }
    if (options.pattern.isEmpty()) {
        show_message(QMessageBox::Critical, tr("Id pattern not specified, export aborted!"));
        return;
    }
    if (!check_options()) {
        show_message(QMessageBox::Critical, tr("You're not selecting any of export choices, export aborted!"));
        return;
    }
    if (!check_output_folder())
        return;
    if (options.with_zip) {
        // Added after check_options() has rebuilt the list, so repeated exports do not pile up ZIP
        // entries. The success message shows this list.
        export_plan.export_formats << QStringLiteral("ZIP");
        if (!is_outputdir_confirmed())
            return;
    }

    try {
        // An exception must not leave a slot, as Qt's event loop does not support that; hence the
        // catch-all at the end. Handlers are tried in order, so the one that can use kind() and
        // text() stands first.
        start_export();
    } catch (const BaseTesviraException &error) {
        show_message(QMessageBox::Critical, error_report(QString::fromUtf8(error.kind()), error.text()));
    } catch (const std::exception &error) {
        show_message(QMessageBox::Critical,
                     error_report(readable_type_name(error), QString::fromUtf8(error.what())));
    } catch (...) {
        show_message(QMessageBox::Critical, tr("Unknown error: the export could not be started."));
    }
}

void TesviraWindow::start_export()
{
    // Done before the drawing is read, so that whatever is printed from here on lands in the log.
    redirect_output_to_log();

    const SVGParser parser(options.inputfile);
    export_plan.ids_to_process = parser.get_objects_by_id(options.pattern);
    const int count = export_plan.ids_to_process.size();
    if (count == 0) {
        show_message(QMessageBox::Critical,
                     tr("Cannot find any object with id pattern %1. Aborting export...").arg(options.pattern));
        return;
    }

    // From the options and the number of objects the planner works out the count of outputs, which
    // sets the end of the progress bar, and the folders to create.
    const TesviraPlanTotals totals = exportplanner::plan_totals(options, count);
    export_plan.process_to_finished = totals.process_to_finished;
    export_plan.use_bitmapPNG = totals.use_bitmapPNG;
    export_plan.eps_useCMYK = totals.eps_useCMYK;
    for (const QString &name : totals.folders) {
        const QString folder = options.outputdir + QDir::separator() + name;
        // mkpath() also creates missing parents, which is how an output folder that does not exist
        // yet comes into being.
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
            throw TesviraFileError(tr("Cannot create the output folder %1").arg(folder));
    }

    ourprogressbar = new ProgressDialog(this);
    ourprogressbar->initialize_dialog(export_plan.process_to_finished);

    // The job gets the same temporary folder on every call until the export ends. The window is
    // its parent, which is why the destructor has to wait for the thread.
    export_job = new TesviraThread(options, export_plan, get_tmp_exportdir(), this);
    connect(export_job, &TesviraThread::export_format_complete, ourprogressbar,
            &ProgressDialog::update_export_progression);
    // The job object belongs to this thread even though its run() does not, so cancelling calls
    // stop() here and does not wait for the job.
    connect(ourprogressbar, &ProgressDialog::process_canceled, export_job, &TesviraThread::stop);
    // All connections are made before start(). A job that ended quickly could otherwise emit this
    // signal with nothing connected, and the progress dialog would stay open.
    connect(export_job, &TesviraThread::export_finished, this, &TesviraWindow::export_finished_handler);

    run_in_progress = true;
    ourprogressbar->show();
    export_job->start();
}

QString TesviraWindow::get_tmp_exportdir()
{
    // One folder serves the whole export. If a start fails after the folder was made, its path
    // stays recorded and the next attempt uses it again.
    if (tmp_exportsdir)
        return *tmp_exportsdir;
    // QTemporaryDir makes the folder readable and writable by this user only.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("TESVIRA_TEMP_XXXXXX")));
    if (!folder.isValid())
        throw TesviraFileError(tr("Cannot create a temporary folder in %1: %2")
                                   .arg(QDir::tempPath(), folder.errorString()));
    // Without this the local object's destructor would delete the folder as soon as this function
    // returns. From here on export_finished_handler() is in charge of removing it.
    folder.setAutoRemove(false);
    tmp_exportsdir = folder.path();
    return *tmp_exportsdir;
}

void TesviraWindow::redirect_output_to_log()
{
#ifdef Q_OS_WIN
    // On Windows the log lies beside the export's temporary folder, not in it, so removing that
    // folder does not touch the file standard output still writes to.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tesvira.log"));
#else
    const QString path = QDir(get_tmp_exportdir()).filePath(QStringLiteral("tesvira.log"));
#endif
    // The outside programs inherit the descriptor, not the C library's stream: replace descriptor 1
    // itself, after handing on what is still buffered for the old one.
    flush_standard_output();
#ifdef Q_OS_WIN
    // wchar_t has 16 bits on Windows, so the UTF-16 text can be passed on through the cast. Mode
    // "w" empties the log of an earlier run.
    if (!_wfreopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"w", stdout))
        throw TesviraFileError(tr("Cannot open the export log %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
#else
    // O_TRUNC starts a fresh log, and O_APPEND puts each write at the end, so this process and the
    // outside programs do not overwrite each other's lines. O_CLOEXEC keeps this extra descriptor
    // out of the programs started later, and 0600 limits the file to this user.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                          0600);
    if (fd < 0)
        throw TesviraFileError(tr("Cannot open the export log %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // With descriptor 1 closed at start-up the log itself may have become descriptor 1.
    if (fd != STDOUT_FILENO) {
        // dup2() puts the log in place of the old descriptor 1. The duplicate does not carry the
        // close-on-exec flag, so outside programs inherit it; the first descriptor is then surplus
        // and gets closed.
        if (::dup2(fd, STDOUT_FILENO) < 0) {
            // Saved at once, because close() may change errno before the message is built.
            const int error = errno;
            ::close(fd);
            throw TesviraFileError(tr("Cannot make %1 the standard output: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        ::close(fd);
    }
#endif
    // Recorded only after the redirection worked, so keep_log_in_output_folder() copies the log
    // that was really written.
    export_log = path;
}

bool TesviraWindow::keep_log_in_output_folder()
{
    const QString target = QDir(options.outputdir).filePath(QStringLiteral("tesvira.log"));
    // QFile::copy never replaces a file; the log of an earlier run gives way to this one.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    // A false result tells export_finished_handler() to keep the temporary folder, as the log
    // there is then the only one.
    if (!QFile::copy(export_log, target))
        return false;
    const QFileInfo source(export_log);
    QFile copy(target);
    // The copy takes over the times of the original, which needs an open file. If opening fails,
    // only the times differ; the log itself is there, so the result is still true.
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    }
    return true;
}

void TesviraWindow::export_finished_handler(const TesviraFailureList &failures, const QString &elapsed)
{
    // The job writes its closing lines right after this signal: let it end so the log is whole.
    if (export_job)
        export_job->wait();
    run_in_progress = false;
    // Comes after the wait and before the copy, so the copied log also holds the last lines.
    flush_standard_output();

    QString log_place = options.outputdir;
    // The log is copied only when there are failures. If that copy fails, the temporary folder
    // stays and log_place points into it; in the other cases the folder is removed.
    if (!failures.isEmpty() && !keep_log_in_output_folder()) {
        // Keep the temporary folder then, or the log of the failed run would be lost.
        log_place = QFileInfo(export_log).absolutePath();
    } else if (tmp_exportsdir) {
        QDir(*tmp_exportsdir).removeRecursively();
    }
    // Forgotten even when the folder itself was kept, so the next export makes a folder of its
    // own.
    tmp_exportsdir.reset();

    // A run that ends short of its count (failed or cancelled outputs) leaves the dialog waiting.
    if (ourprogressbar)
        ourprogressbar->close();
    centralwidget->setEnabled(true);
    if (closing)
        return;

    if (failures.isEmpty()) {
        // The count is that of matched objects, not of files: 4 objects exported as two formats
        // are reported as 4.
        show_message(QMessageBox::Information,
                     tr("%1 objects with pattern %2 was successfully exported as %3 in %4 in %5")
                         .arg(QString::number(export_plan.ids_to_process.size()), options.pattern,
                              export_plan.export_formats.join(QStringLiteral(", ")), options.outputdir, elapsed));
        return;
    }

    QStringList ids;
    // Repeats are not merged. An object that failed in two formats is listed twice, which agrees
    // with a Failed Jobs count of 2.
    for (const TesviraFailure &failure : failures)
        ids << failure.first;
    QStringList lines;
    lines << tr("Problem occured when exporting these object with id: %1.").arg(ids.join(QStringLiteral(", ")))
          << tr("Failed Jobs: %1").arg(failures.size())
          << tr("Total Process: %1").arg(export_plan.process_to_finished);
    if (log_place == options.outputdir)
        lines << tr("See tesvira.log in your output directory for details");
    else
        lines << tr("See tesvira.log in %1 for details (it could not be copied to your output directory)")
                     .arg(log_place);
    // The last argument asks for the scrollable box, since the list of IDs can grow long.
    show_message(QMessageBox::Critical, lines.join(QLatin1Char('\n')), true);
}
