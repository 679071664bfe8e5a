#pragma once
// Layout of the main window: builds every widget under the window, holds no behaviour.

#include <QMap>
#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;
class QWidget;

class Ui_Tesvira
{
public:
    QWidget *centralwidget = nullptr;
    QFrame *topframe = nullptr;
    QVBoxLayout *verticalLayout_6 = nullptr;
    QLabel *banner_update = nullptr;
    QHBoxLayout *wrapper_topframe = nullptr;
    QToolButton *btn_opensvg = nullptr;
    QToolButton *btn_extratools = nullptr;
    QToolButton *btn_export = nullptr;
    QFrame *mainFrame = nullptr;
    QTabWidget *tabWidget = nullptr;

    // Main Setting page
    QWidget *MainSetting = nullptr;
    QWidget *layoutWidget = nullptr;
    QVBoxLayout *wrapper_main = nullptr;
    QVBoxLayout *wrapper_svg = nullptr;
    QLabel *label_svgprocess = nullptr;
    QLineEdit *field_svginput = nullptr;
    QHBoxLayout *wrapper_idpattern = nullptr;
    QComboBox *combo_export_mode = nullptr;
    QLabel *label_idpattern = nullptr;
    QLineEdit *field_pattern = nullptr;
    QVBoxLayout *wrapper_exports = nullptr;
    QLabel *label_exportformats = nullptr;
    QHBoxLayout *wrapper_exportcheckbox = nullptr;
    QCheckBox *checkBox_PNG = nullptr;
    QCheckBox *checkBox_JPG = nullptr;
    QCheckBox *checkBox_EPS = nullptr;
    QCheckBox *checkBox_PDF = nullptr;
    QCheckBox *checkBox_SVG = nullptr;
    QCheckBox *checkBox_WEBP = nullptr;
    QCheckBox *checkBox_BOOK = nullptr;
    QVBoxLayout *wrapper_extraparams = nullptr;
    QLabel *label_extraparams = nullptr;
    QHBoxLayout *wrapper_extramaparamsfield = nullptr;
    QLabel *label_dpi = nullptr;
    QSpinBox *field_dpi = nullptr;
    QLabel *label_quality = nullptr;
    QSpinBox *field_quality = nullptr;
    QLabel *label_colorspace = nullptr;
    QComboBox *combo_colorspace = nullptr;
    QHBoxLayout *wrapper_zips = nullptr;
    QCheckBox *checkBox_ZIP = nullptr;
    QHBoxLayout *wrapper_saveto = nullptr;
    QLabel *label_saveto = nullptr;
    QLineEdit *field_exportdir = nullptr;
    QPushButton *btn_browse_outputdir = nullptr;

    // Settings page
    QWidget *Settings = nullptr;
    QWidget *layoutWidget_2 = nullptr;
    QVBoxLayout *wrapper_settings = nullptr;
    QHBoxLayout *wrapper_threads = nullptr;
    QLabel *label_threads = nullptr;
    QSpinBox *spinBox_Threads = nullptr;
    QHBoxLayout *wrapper_inkscape = nullptr;
    QLabel *label_inkscape = nullptr;
    QLineEdit *field_inkscape_path = nullptr;
    QPushButton *btn_browse_inkscape = nullptr;
    QHBoxLayout *wrapper_ghostscript = nullptr;
    QLabel *label_ghostscript = nullptr;
    QLineEdit *field_ghostscript_path = nullptr;
    QPushButton *btn_browse_ghostscript = nullptr;
    QCheckBox *darkTheme = nullptr;

    // About page
    QWidget *About = nullptr;
    QWidget *layoutWidget1 = nullptr;
    QVBoxLayout *wrapper_about = nullptr;
    QHBoxLayout *wrapper_logotesvira = nullptr;
    QLabel *label_logotesvira = nullptr;
    QHBoxLayout *wrapper_titletesvira = nullptr;
    QVBoxLayout *wrapper_title = nullptr;
    QLabel *label_title = nullptr;
    QLabel *label_slug = nullptr;
    QTextBrowser *TesviraDescription = nullptr;

    void setupUi(QMainWindow *Tesvira);
    void retranslateUi(QMainWindow *Tesvira);

    // The version report, taken once per process and shared by every window.
    static const QMap<QString, QString> &versions();

    // Registers the compiled-in images with the toolkit; only the first call does anything.
    // The resources sit in a static library, so nothing registers them on its own.
    static void register_resources();

    // The house look of a "Browse" or "Cancel" button: accent fill, white text, lighter when hovered.
    static QString accent_button_style();
};
