/*
 * Builds the main window's widgets in code: a header with an update banner and three tool buttons,
 * above a tab widget with the main settings, program settings and About pages. Small helpers
 * create, name and style the widgets; setupUi arranges them and leaves their texts empty, then
 * retranslateUi fills those in, including the HTML that about_text assembles from the cached
 * version report. Signals are connected by object name at the very end, so the initial fill
 * triggers none of those slots. Resource registration and the accent button style are also used by
 * the progress dialog.
 */
#include "window/ui_tesvira.h"

#include "engine/tesvira.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

// Q_INIT_RESOURCE declares the registration function itself, which only works at file scope.
static void init_tesvira_resources() { Q_INIT_RESOURCE(tesvira_resources); }

namespace {

// Serves as both the target and the visible text of the last link on the About page, so a change
// here is seen by the user.
const QString qt_project_url = QStringLiteral("https://www.qt.io");

// Every text of the page is dark grey; the page's own colour does not reach widgets that set a
// style sheet of their own, so those repeat it.
const char *const page_text_style = "color: rgb(53, 53, 53);";

// The image is a resource path, so register_resources() must have run before this style is
// applied.
const char *const header_style = "background-color: #b42b6f;\n"
                                 "background-image: url(:/image/imgs/img-bg-sections.png);";

// The header's style reaches the widgets inside it: the banner and the tool buttons clear the
// inherited image so the header's bands show through at their own place instead of starting
// again in every child.
const char *const banner_style = "background: rgba(201, 119, 159, 180);";

const char *const tool_button_style = "color: rgb(255, 255, 255);\n"
                                      "background: transparent;\n"
                                      "border: 0px solid rgb(165, 189, 255);";

// Three tabs of 160 px span the 480 px window exactly.
const char *const tab_bar_style = "QTabBar::tab {\n"
                                  "    height: 40px;\n"
                                  "    width: 160px;\n"
                                  "    background: rgb(213, 213, 213);\n"
                                  "    color: rgb(32, 32, 32);\n"
                                  "    border: none;\n"
                                  "}\n"
                                  "QTabBar::tab:hover {\n"
                                  "    background: rgb(204, 204, 204);\n"
                                  "    color: rgb(32, 32, 32);\n"
                                  "}\n"
                                  "QTabBar::tab:selected {\n"
                                  "    background: transparent;\n"
                                  "    color: rgb(32, 32, 32);\n"
                                  "}";

// The text colour equals page_text_style and the fill equals mainFrame's background, so a change
// of theme has to touch those too. The three colour groups get the same brushes, which means the
// palette does not grey out a disabled combo box.
QPalette combo_palette()
{
    const QBrush text(QColor(53, 53, 53), Qt::SolidPattern);
    const QBrush fill(QColor(229, 229, 229), Qt::SolidPattern);
    // Alpha 128 of 255 is about half opacity, a paler form of the text grey. The brush has no fill
    // pattern, but its colour can still be read from the palette.
    const QBrush placeholder(QColor(53, 53, 53, 128), Qt::NoBrush);
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, text);
        palette.setBrush(group, QPalette::Text, text);
        palette.setBrush(group, QPalette::ButtonText, text);
        palette.setBrush(group, QPalette::Button, fill);
        palette.setBrush(group, QPalette::Base, fill);
        palette.setBrush(group, QPalette::Window, fill);
        palette.setBrush(group, QPalette::PlaceholderText, placeholder);
    }
    return palette;
}

// The default of -1 keeps the application font's own size: setPointSize does not accept 0 or less,
// so the call is skipped. bold_font(8) gives 8 pt bold.
QFont bold_font(int point_size = -1)
{
    QFont font;
    if (point_size > 0)
        font.setPointSize(point_size);
    font.setBold(true);
    font.setWeight(75);
    return font;
}

// If the family is not installed, Qt quietly picks a substitute, so the text still appears but its
// width may differ.
QFont family_font(const char *family, int point_size)
{
    QFont font;
    font.setFamily(QString::fromUtf8(family));
    font.setPointSize(point_size);
    return font;
}

// Returns the pointer it was given, with its own type, so that creating, naming and storing a
// widget fit in one expression. The names are not decoration: connectSlotsByName matches slots
// against them, so renaming a widget here cuts off a slot written for the old name.
template <typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// A layout set directly on a widget takes its margins from the style. zero_margins is for the
// container widgets placed by hand on each page, whose geometry already leaves the border.
template <typename Layout>
Layout *named_layout(Layout *layout, const char *name, bool zero_margins = false)
{
    layout->setObjectName(QString::fromUtf8(name));
    if (zero_margins)
        layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The label is created empty; its text comes from retranslateUi, which therefore needs a line for
// each label made here.
QLabel *page_label(QWidget *parent, const char *name)
{
    QLabel *label = named(new QLabel(parent), name);
    label->setStyleSheet(QString::fromUtf8(page_text_style));
    return label;
}

// The icon is a resource path. A misspelt path raises no error: the button merely appears without
// its picture, above the text.
QToolButton *header_button(QWidget *parent, const char *name, const char *icon)
{
    QToolButton *button = named(new QToolButton(parent), name);
    button->setStyleSheet(QString::fromUtf8(tool_button_style));
    button->setIcon(QIcon(QString::fromUtf8(icon)));
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

// The minimum of 80 by 28 matches the Cancel button of the progress dialog; longer translated
// texts can still widen the button.
QPushButton *accent_button(QWidget *parent, const char *name)
{
    QPushButton *button = named(new QPushButton(parent), name);
    button->setMinimumSize(QSize(80, 28));
    button->setStyleSheet(Ui_Tesvira::accent_button_style());
    return button;
}

// Adds empty items as placeholders, because setItemText in retranslateUi changes existing items
// and does nothing for an index that is missing. With items = 2, indexes 0 and 1 can be filled.
// The first item added also becomes the current one.
QComboBox *palette_combo(QWidget *parent, const char *name, int items)
{
    QComboBox *combo = named(new QComboBox(parent), name);
    for (int i = 0; i < items; ++i)
        combo->addItem(QString());
    combo->setPalette(combo_palette());
    return combo;
}

// The English text is both the lookup key and the fallback when no translation is loaded. The
// context "Tesvira" has to match the one in the translation files.
QString translated(const char *text) { return QCoreApplication::translate("Tesvira", text); }

// Rich text of the About page. Every run is 10 pt inside an 11 pt body; links show their own address.
QString about_text()
{
    // A template used many times over: arg() returns a new string and leaves this one, with its
    // %1, unchanged.
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\">%1</p>\n");
    // An empty paragraph that acts as a line gap. It carries its own 10 pt size, since it would
    // otherwise take the body's 11 pt and stand taller than the text lines.
    const QString blank = QStringLiteral(
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
        "margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;\"><br /></p>\n");
    // Escaping comes first, so a "<" or "&" in a translation or a version value shows as that
    // character instead of being read as markup.
    const auto run = [](const QString &text) {
        return QStringLiteral("<span style=\" font-size:10pt;\">%1</span>").arg(text.toHtmlEscaped());
    };
    // Both %1 markers are replaced by the one arg() call. The escaping also covers double quotes,
    // so an address cannot end the href attribute early; "a&b" becomes "a&amp;b" and is shown as
    // "a&b" again.
    const auto link = [](const QString &address) {
        const QString escaped = address.toHtmlEscaped();
        return QStringLiteral("<a href=\"%1\"><span style=\" font-size:10pt; font-weight:600; "
                              "text-decoration: underline; color:#353535;\">%1</span></a>")
            .arg(escaped);
    };
    // The line break stays inside the 10 pt run: on its own it would take the body's 11 pt.
    const auto labelled_link = [&](const QString &label, const QString &address) {
        return paragraph.arg(QStringLiteral("<span style=\" font-size:10pt;\">%1<br /></span>")
                                 .arg(label.toHtmlEscaped())
                             + link(address));
    };

    // The map is const and read with value(): a missing key gives an empty string, so the line
    // then shows its label alone.
    const QMap<QString, QString> &report = Ui_Tesvira::versions();
    // Each text is translated while it still holds its markers, then filled in, and escaped last
    // by run(). The lookup therefore sees "Qt Version: %1", not the finished line. The system line
    // passes two values to one arg() call, which replaces both markers in a single pass, so a "%2"
    // inside the first value would not be filled by mistake.
    const QString body =
        paragraph.arg(run(translated("Tesvira turns every object of an SVG drawing that you pick by its ID into "
                             "ready-to-use files, in one go. This tool can export objects based on the ID "
                             "pattern that you have previously set in Inkscape.")))
        + blank
        + paragraph.arg(run(translated("Tesvira supports SVG, PNG, JPG, PDF, EPS, and WEBP export formats. You can also "
                               "activate CMYK color format support for JPG and PDF export formats. Apart from "
                               "that, you can also export multiple PDF pages at one time by selecting the "
                               "booklet export format.")))
        + blank
        + paragraph.arg(run(translated("We also added an export archive feature to help those of you who work on "
                               "microstock or other design marketplaces.")))
        + blank
        + paragraph.arg(run(translated("Tesvira Version: %1").arg(report.value(QStringLiteral("tesvira")))))
        + paragraph.arg(run(translated("Release Date: %1").arg(report.value(QStringLiteral("release_date")))))
        + paragraph.arg(run(translated("Qt Version: %1").arg(report.value(QStringLiteral("qt_version")))))
        + paragraph.arg(run(translated("System: %1 %2")
                                .arg(report.value(QStringLiteral("system")),
                                     report.value(QStringLiteral("sysrelease")))))
        + blank
        + labelled_link(translated("Details:"), tesvira::website_url())
        + blank
        + labelled_link(translated("Donation:"), tesvira::donation_url())
        + blank
        + labelled_link(translated("About Qt:"), qt_project_url)
        + blank;

    // The body goes in last and in one step, so percent signs inside it are not taken for markers.
    // Text outside the 10 pt runs falls back to the 11 pt set here.
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
               "p, li { white-space: pre-wrap; }\n"
               "</style></head><body style=\" font-family:'Inter'; font-size:11pt; font-weight:400; "
               "font-style:normal;\">\n%1</body></html>")
        .arg(body);
}

}  // namespace

// The report is gathered on the first call and kept until the program ends, so the reference stays
// valid and later calls are cheap. Changes after that first call are not picked up.
const QMap<QString, QString> &Ui_Tesvira::versions()
{
    static const QMap<QString, QString> report = tesvira::get_versions();
    return report;
}

// Both setupUi methods call this, and whichever comes first does the work: the static's
// initialiser runs once. The lambda returns a value just to give the static something to hold, and
// the cast to void avoids an unused variable warning.
void Ui_Tesvira::register_resources()
{
    static const bool registered = [] {
        init_tesvira_resources();
        return true;
    }();
    (void)registered;
}

// Shared by the Browse buttons and the progress dialog's Cancel button. The background has to be
// paired with a border rule here, because a push button may otherwise keep its native frame and
// ignore the colour.
QString Ui_Tesvira::accent_button_style()
{
    return QStringLiteral("QPushButton {\n"
                          "    color: #fff;\n"
                          "    background-color: #b42b6f;\n"
                          "    border: 0px solid;\n"
                          "    border-radius: 2px;\n"
                          "}\n"
                          "QPushButton:hover {\n"
                          "    color: #fff;\n"
                          "    background-color: rgb(206, 49, 128);\n"
                          "    border: none;\n"
                          "}");
}

// Meant to run once on a fresh window. Widgets are created in the order they appear on screen, and
// each must exist before the layout call that takes it. Layouts created without a parent belong to
// the layout they are added to.
void Ui_Tesvira::setupUi(QMainWindow *Tesvira)
{
    // Comes before the first icon: the window icon, the header buttons and the logo are loaded
    // from resource paths further down and would stay empty otherwise.
    register_resources();

    Tesvira->setObjectName(QStringLiteral("Tesvira"));
    Tesvira->resize(480, 600);
    // Equal minimum and maximum fix the window at 480 by 600. The frames and page containers below
    // use absolute geometry, so a new size means adjusting each of those as well.
    Tesvira->setMinimumSize(QSize(480, 600));
    Tesvira->setMaximumSize(QSize(480, 600));
    Tesvira->setWindowIcon(QIcon(QStringLiteral(":/image/imgs/tesvira-qt.png")));
    centralwidget = named(new QWidget(Tesvira), "centralwidget");

    // Header: update banner over the three tool buttons.
    topframe = named(new QFrame(centralwidget), "topframe");
    topframe->setGeometry(QRect(0, 0, 481, 131));
    topframe->setStyleSheet(QString::fromUtf8(header_style));
    topframe->setFrameShape(QFrame::StyledPanel);
    topframe->setFrameShadow(QFrame::Raised);
    verticalLayout_6 = named_layout(new QVBoxLayout(topframe), "verticalLayout_6");
    banner_update = named(new QLabel(topframe), "banner_update");
    banner_update->setMinimumSize(QSize(0, 32));
    // 16777215 is Qt's largest widget size, meaning no limit on the width; the height is held at
    // 32 px by the equal minimum and maximum.
    banner_update->setMaximumSize(QSize(16777215, 32));
    banner_update->setStyleSheet(QString::fromUtf8(banner_style));
    banner_update->setAlignment(Qt::AlignCenter);
    // Matters once the banner's text contains a link: a click then opens it in the system's
    // browser. The text set by retranslateUi has none.
    banner_update->setOpenExternalLinks(true);
    verticalLayout_6->addWidget(banner_update);

    wrapper_topframe = named_layout(new QHBoxLayout(), "wrapper_topframe");
    btn_opensvg = header_button(topframe, "btn_opensvg", ":/image/imgs/ic_Add.png");
    wrapper_topframe->addWidget(btn_opensvg);
    // This spacer takes the spare width and pushes the next two buttons to the right edge, while
    // the fixed one between them holds their gap at 10 px.
    wrapper_topframe->addItem(new QSpacerItem(158, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btn_extratools = header_button(topframe, "btn_extratools", ":/image/imgs/ic_extension.png");
    btn_extratools->setEnabled(true);
    wrapper_topframe->addWidget(btn_extratools);
    wrapper_topframe->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    btn_export = header_button(topframe, "btn_export", ":/image/imgs/ic_Export.png");
    wrapper_topframe->addWidget(btn_export);
    verticalLayout_6->addLayout(wrapper_topframe);

    // Main area: the three tabs.
    mainFrame = named(new QFrame(centralwidget), "mainFrame");
    // The header covers rows 0 to 130, so both frames share row 130. 130 + 471 = 601 and the width
    // of 481 each reach one pixel beyond the 480 by 600 window.
    mainFrame->setGeometry(QRect(0, 130, 481, 471));
    mainFrame->setStyleSheet(QStringLiteral("background-color: rgb(229, 229, 229);"));
    mainFrame->setFrameShape(QFrame::StyledPanel);
    mainFrame->setFrameShadow(QFrame::Raised);
    tabWidget = named(new QTabWidget(mainFrame), "tabWidget");
    tabWidget->setGeometry(QRect(0, 0, 480, 471));
    tabWidget->setStyleSheet(QString::fromUtf8(tab_bar_style));
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setTabShape(QTabWidget::Rounded);
    tabWidget->setIconSize(QSize(16, 16));
    tabWidget->setElideMode(Qt::ElideMiddle);

    // Main Setting page.
    MainSetting = named(new QWidget(), "MainSetting");
    MainSetting->setStyleSheet(QString::fromUtf8(page_text_style));
    layoutWidget = named(new QWidget(MainSetting), "layoutWidget");
    // The page has no layout of its own; this container marks out the usable area. 20 + 433 = 453,
    // which leaves 27 px free on the right of the 480 px tab widget.
    layoutWidget->setGeometry(QRect(20, 10, 433, 391));
    wrapper_main = named_layout(new QVBoxLayout(layoutWidget), "wrapper_main", true);
    wrapper_main->addItem(new QSpacerItem(17, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));

    wrapper_svg = named_layout(new QVBoxLayout(), "wrapper_svg");
    label_svgprocess = page_label(layoutWidget, "label_svgprocess");
    label_svgprocess->setFont(bold_font());
    wrapper_svg->addWidget(label_svgprocess);
    field_svginput = named(new QLineEdit(layoutWidget), "field_svginput");
    // Disabled, so the user cannot type a path here, but code can still show one with setText.
    field_svginput->setEnabled(false);
    field_svginput->setMinimumSize(QSize(0, 30));
    wrapper_svg->addWidget(field_svginput);
    wrapper_idpattern = named_layout(new QHBoxLayout(), "wrapper_idpattern");
    // Two empty items; retranslateUi names index 0 the export by ID and index 1 the page export,
    // so the count and those two calls have to agree.
    combo_export_mode = palette_combo(layoutWidget, "combo_export_mode", 2);
    combo_export_mode->setMinimumSize(QSize(0, 30));
    wrapper_idpattern->addWidget(combo_export_mode);
    label_idpattern = page_label(layoutWidget, "label_idpattern");
    wrapper_idpattern->addWidget(label_idpattern);
    field_pattern = named(new QLineEdit(layoutWidget), "field_pattern");
    field_pattern->setMinimumSize(QSize(0, 30));
    wrapper_idpattern->addWidget(field_pattern);
    wrapper_svg->addLayout(wrapper_idpattern);
    wrapper_main->addLayout(wrapper_svg);
    wrapper_main->addItem(new QSpacerItem(17, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));

    wrapper_exports = named_layout(new QVBoxLayout(), "wrapper_exports");
    label_exportformats = page_label(layoutWidget, "label_exportformats");
    label_exportformats->setFont(bold_font());
    wrapper_exports->addWidget(label_exportformats);
    wrapper_exportcheckbox = named_layout(new QHBoxLayout(), "wrapper_exportcheckbox");
    // Pairs the address of each member pointer with its object name, so the loop can both create
    // the box and store it in the member. The order of the entries is the order from left to
    // right; a new format needs an entry here and a text in retranslateUi.
    const std::pair<QCheckBox **, const char *> format_boxes[] = {
        {&checkBox_PNG, "checkBox_PNG"}, {&checkBox_JPG, "checkBox_JPG"},   {&checkBox_EPS, "checkBox_EPS"},
        {&checkBox_PDF, "checkBox_PDF"}, {&checkBox_SVG, "checkBox_SVG"},   {&checkBox_WEBP, "checkBox_WEBP"},
        {&checkBox_BOOK, "checkBox_BOOK"},
    };
    for (const auto &[box, name] : format_boxes) {
        *box = named(new QCheckBox(layoutWidget), name);
        wrapper_exportcheckbox->addWidget(*box);
    }
    wrapper_exports->addLayout(wrapper_exportcheckbox);
    wrapper_main->addLayout(wrapper_exports);
    wrapper_main->addItem(new QSpacerItem(17, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));

    wrapper_extraparams = named_layout(new QVBoxLayout(), "wrapper_extraparams");
    label_extraparams = page_label(layoutWidget, "label_extraparams");
    label_extraparams->setFont(bold_font());
    wrapper_extraparams->addWidget(label_extraparams);
    wrapper_extramaparamsfield = named_layout(new QHBoxLayout(), "wrapper_extramaparamsfield");
    label_dpi = page_label(layoutWidget, "label_dpi");
    wrapper_extramaparamsfield->addWidget(label_dpi);
    field_dpi = named(new QSpinBox(layoutWidget), "field_dpi");
    field_dpi->setMinimumSize(QSize(100, 30));
    // A spin box stops at 99 by default, so a setting of 300 would be cut to 99 without this. The
    // lower limit stays at 0.
    field_dpi->setMaximum(200000);
    wrapper_extramaparamsfield->addWidget(field_dpi);
    label_quality = page_label(layoutWidget, "label_quality");
    wrapper_extramaparamsfield->addWidget(label_quality);
    // No range of its own: the toolkit's 0..99 applies, so 100 from outside shows as 99.
    field_quality = named(new QSpinBox(layoutWidget), "field_quality");
    field_quality->setMinimumSize(QSize(80, 30));
    wrapper_extramaparamsfield->addWidget(field_quality);
    label_colorspace = page_label(layoutWidget, "label_colorspace");
    wrapper_extramaparamsfield->addWidget(label_colorspace);
    combo_colorspace = palette_combo(layoutWidget, "combo_colorspace", 2);
    combo_colorspace->setMinimumSize(QSize(70, 30));
    combo_colorspace->setMaxVisibleItems(2);
    wrapper_extramaparamsfield->addWidget(combo_colorspace);
    wrapper_extraparams->addLayout(wrapper_extramaparamsfield);
    wrapper_main->addLayout(wrapper_extraparams);
    // Asks for 228 px where the other spacers of this page ask for 13, so the ZIP and save row
    // sits apart at the bottom.
    wrapper_main->addItem(new QSpacerItem(17, 228, QSizePolicy::Minimum, QSizePolicy::Expanding));

    wrapper_zips = named_layout(new QHBoxLayout(), "wrapper_zips");
    checkBox_ZIP = named(new QCheckBox(layoutWidget), "checkBox_ZIP");
    checkBox_ZIP->setStyleSheet(QString::fromUtf8(page_text_style));
    wrapper_zips->addWidget(checkBox_ZIP);
    wrapper_zips->addItem(new QSpacerItem(60, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wrapper_saveto = named_layout(new QHBoxLayout(), "wrapper_saveto");
    label_saveto = page_label(layoutWidget, "label_saveto");
    label_saveto->setFont(bold_font(8));
    wrapper_saveto->addWidget(label_saveto);
    field_exportdir = named(new QLineEdit(layoutWidget), "field_exportdir");
    // Starts disabled, and this outweighs the setReadOnly(false) below: the user cannot type here
    // while it lasts, though setText still works.
    field_exportdir->setEnabled(false);
    field_exportdir->setMinimumSize(QSize(65, 30));
    field_exportdir->setStyleSheet(QString::fromUtf8(page_text_style));
    field_exportdir->setReadOnly(false);
    wrapper_saveto->addWidget(field_exportdir);
    btn_browse_outputdir = accent_button(layoutWidget, "btn_browse_outputdir");
    wrapper_saveto->addWidget(btn_browse_outputdir);
    wrapper_zips->addLayout(wrapper_saveto);
    wrapper_main->addLayout(wrapper_zips);
    // The page was created without a parent; addTab hands it to the tab widget. The title stays
    // empty until retranslateUi. The order of the addTab calls sets the indexes: MainSetting is 0,
    // Settings 1 and About 2.
    tabWidget->addTab(MainSetting, QString());

    // Settings page.
    Settings = named(new QWidget(), "Settings");
    layoutWidget_2 = named(new QWidget(Settings), "layoutWidget_2");
    layoutWidget_2->setGeometry(QRect(20, 0, 441, 391));
    wrapper_settings = named_layout(new QVBoxLayout(layoutWidget_2), "wrapper_settings", true);
    wrapper_threads = named_layout(new QHBoxLayout(), "wrapper_threads");
    label_threads = page_label(layoutWidget_2, "label_threads");
    wrapper_threads->addWidget(label_threads);
    wrapper_threads->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    spinBox_Threads = named(new QSpinBox(layoutWidget_2), "spinBox_Threads");
    spinBox_Threads->setStyleSheet(QStringLiteral("color: rgb(53, 53, 53);\n"
                                                  "border-color: rgb(191, 191, 191);"));
    // Raising the minimum to 1 also lifts the initial value from 0 to 1. Values set later are held
    // within 1 to 16, so 20 becomes 16.
    spinBox_Threads->setMinimum(1);
    spinBox_Threads->setMaximum(16);
    wrapper_threads->addWidget(spinBox_Threads);
    wrapper_settings->addLayout(wrapper_threads);

    // Builds one row of label, path field and Browse button. The members are passed by reference,
    // so the new objects are stored in them directly. It uses layoutWidget_2 and adds the row to
    // wrapper_settings, so both must exist before a call, and the order of the calls is the order
    // on screen.
    const auto tool_row = [this](QHBoxLayout *&row, const char *row_name, QLabel *&label, const char *label_name,
                                 QLineEdit *&field, const char *field_name, QPushButton *&button,
                                 const char *button_name) {
        row = named_layout(new QHBoxLayout(), row_name);
        label = page_label(layoutWidget_2, label_name);
        row->addWidget(label);
        // Keeps at least 96 px between label and field; the line edit takes the remaining width.
        row->addItem(new QSpacerItem(96, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
        field = named(new QLineEdit(layoutWidget_2), field_name);
        field->setMinimumSize(QSize(0, 28));
        row->addWidget(field);
        button = accent_button(layoutWidget_2, button_name);
        row->addWidget(button);
        wrapper_settings->addLayout(row);
    };
    tool_row(wrapper_inkscape, "wrapper_inkscape", label_inkscape, "label_inkscape", field_inkscape_path,
             "field_inkscape_path", btn_browse_inkscape, "btn_browse_inkscape");
    tool_row(wrapper_ghostscript, "wrapper_ghostscript", label_ghostscript, "label_ghostscript",
             field_ghostscript_path, "field_ghostscript_path", btn_browse_ghostscript, "btn_browse_ghostscript");

    darkTheme = named(new QCheckBox(layoutWidget_2), "darkTheme");
    darkTheme->setEnabled(false);
    // The colour of a style sheet also applies to a disabled widget, so the usual greying would
    // not show; the paler grey is set by hand.
    darkTheme->setStyleSheet(QStringLiteral("color: rgb(124, 124, 124);"));
    wrapper_settings->addWidget(darkTheme);
    // Maximum makes 236 px the upper limit of this gap, unlike the expanding spacers of the main
    // page, which have none.
    wrapper_settings->addItem(new QSpacerItem(20, 236, QSizePolicy::Minimum, QSizePolicy::Maximum));
    tabWidget->addTab(Settings, QString());

    // About page.
    About = named(new QWidget(), "About");
    layoutWidget1 = named(new QWidget(About), "layoutWidget1");
    layoutWidget1->setGeometry(QRect(10, 0, 451, 411));
    wrapper_about = named_layout(new QVBoxLayout(layoutWidget1), "wrapper_about", true);
    wrapper_logotesvira = named_layout(new QHBoxLayout(), "wrapper_logotesvira");
    // Expanding spacers on both sides hold the logo near the middle; the title row below works the
    // same way.
    wrapper_logotesvira->addItem(new QSpacerItem(148, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_logotesvira = named(new QLabel(layoutWidget1), "label_logotesvira");
    label_logotesvira->setPixmap(QPixmap(QStringLiteral(":/image/imgs/tesvira-qt.png")));
    wrapper_logotesvira->addWidget(label_logotesvira);
    wrapper_logotesvira->addItem(new QSpacerItem(158, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wrapper_about->addLayout(wrapper_logotesvira);

    wrapper_titletesvira = named_layout(new QHBoxLayout(), "wrapper_titletesvira");
    wrapper_titletesvira->addItem(new QSpacerItem(118, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wrapper_title = named_layout(new QVBoxLayout(), "wrapper_title");
    label_title = named(new QLabel(layoutWidget1), "label_title");
    QFont title_font = family_font("Inter UI Black", 26);
    // The weight is set apart from the family, so the title still appears bold if the family is
    // missing and Qt substitutes another.
    title_font.setBold(true);
    title_font.setWeight(75);
    label_title->setFont(title_font);
    label_title->setStyleSheet(QStringLiteral("color: #b42b6f;"));
    wrapper_title->addWidget(label_title);
    label_slug = named(new QLabel(layoutWidget1), "label_slug");
    label_slug->setFont(family_font("Inter UI Medium", 10));
    label_slug->setStyleSheet(QStringLiteral("color: #b42b6f;"));
    label_slug->setAlignment(Qt::AlignCenter);
    wrapper_title->addWidget(label_slug);
    wrapper_titletesvira->addLayout(wrapper_title);
    wrapper_titletesvira->addItem(new QSpacerItem(124, 64, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wrapper_about->addLayout(wrapper_titletesvira);

    TesviraDescription = named(new QTextBrowser(layoutWidget1), "TesviraDescription");
    QFont description_font;
    // The HTML from about_text names the same family in its body style, so a change of font has to
    // be made in both places.
    description_font.setFamily(QStringLiteral("Inter"));
    TesviraDescription->setFont(description_font);
    TesviraDescription->setStyleSheet(QString::fromUtf8(page_text_style));
    // A styled panel is drawn whatever its line width: only "no frame" leaves the text borderless.
    TesviraDescription->setFrameShape(QFrame::NoFrame);
    TesviraDescription->setFrameShadow(QFrame::Plain);
    TesviraDescription->setLineWidth(0);
    // Without this the text browser would try to load a clicked address into itself as a new
    // document, in place of the About text.
    TesviraDescription->setOpenExternalLinks(true);
    wrapper_about->addWidget(TesviraDescription);
    tabWidget->addTab(About, QString());

    // The header is created first but lies on top of the main frame's first pixel row.
    topframe->raise();
    Tesvira->setCentralWidget(centralwidget);

    // Writes through nearly every widget pointer, so it has to wait until the three pages are
    // built. It also runs before the slots are connected, so changing the item texts does not call
    // them.
    retranslateUi(Tesvira);
    // The window opens on the About page. The number depends on the order of the addTab calls and
    // must follow if a tab is added or moved.
    tabWidget->setCurrentIndex(2);
    combo_colorspace->setCurrentIndex(0);
    // Kept last: the children must already carry their names, and the index changes above should
    // not reach on_<name>_<signal> slots of the window.
    QMetaObject::connectSlotsByName(Tesvira);
}

// Can be called again after a change of language. Typed text, spin box values, ticks and combo
// selections survive, because it replaces labels, placeholders and item texts but not the values.
void Ui_Tesvira::retranslateUi(QMainWindow *Tesvira)
{
    Tesvira->setWindowTitle(translated("Tesvira - More Export, Less Effort"));
    // Replaces whatever the banner shows, so a text set at run time has to be set again after this
    // method.
    banner_update->setText(translated("A new version of Tesvira is available."));
    btn_opensvg->setText(translated("Open SVG"));
    btn_extratools->setText(translated("Extra Tool"));
    btn_export->setText(translated("Start Export !"));

    label_svgprocess->setText(translated("SVG to Process"));
    field_svginput->setPlaceholderText(translated("Choose Your SVG(s)"));
    combo_export_mode->setItemText(0, translated("Multi Export (By ID)"));
    combo_export_mode->setItemText(1, translated("Page Export (Without ID)"));
    label_idpattern->setText(translated("ID Pattern"));
    field_pattern->setPlaceholderText(translated("Object ID or Pattern"));
    label_exportformats->setText(translated("Export Formats"));
    checkBox_PNG->setText(translated("PNG"));
    checkBox_JPG->setText(translated("JPG"));
    checkBox_EPS->setText(translated("EPS"));
    checkBox_PDF->setText(translated("PDF"));
    checkBox_SVG->setText(translated("SVG"));
    checkBox_WEBP->setText(translated("WebP"));
    checkBox_BOOK->setText(translated("Booklet"));
    label_extraparams->setText(translated("Extra Parameters"));
    label_dpi->setText(translated("DPI"));
    label_quality->setText(translated("Quality"));
    label_colorspace->setText(translated("Colorspace"));
    // The export reads the colour space from the item text: these two stay exactly as they are.
    combo_colorspace->setItemText(0, translated("CMYK"));
    combo_colorspace->setItemText(1, translated("RGB"));
    checkBox_ZIP->setText(translated("ZIP Result"));
    label_saveto->setText(translated("Save to : "));
    field_exportdir->setPlaceholderText(translated("Browse Directory"));
    btn_browse_outputdir->setText(translated("Browse"));
    // The tab is looked up by its page, not by a number, so the titles stay right when the order
    // of the tabs changes.
    tabWidget->setTabText(tabWidget->indexOf(MainSetting), translated("Main Setting"));

    label_threads->setText(translated("Threads to use (4-8 is recommended)"));
    label_inkscape->setText(translated("Inkscape Path"));
    btn_browse_inkscape->setText(translated("Browse"));
    label_ghostscript->setText(translated("Ghostscript Path"));
    btn_browse_ghostscript->setText(translated("Browse"));
    darkTheme->setText(translated("Use Dark Theme (Coming Soon)"));
    tabWidget->setTabText(tabWidget->indexOf(Settings), translated("Settings"));

    label_title->setText(translated("Tesvira"));
    label_slug->setText(translated("More export, Less Effort!"));
    // Builds the whole About text anew in the current language. The version values come from the
    // cached report, so they are not gathered again.
    TesviraDescription->setHtml(about_text());
    tabWidget->setTabText(tabWidget->indexOf(About), translated("About"));
}
