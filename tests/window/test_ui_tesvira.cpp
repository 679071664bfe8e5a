// The main window's layout is an interface: other parts reach every widget by its object name, read
// the colour space from the combo's item text and rely on the initial states. The look (header,
// transparent tool buttons, tab bar, accent buttons) is checked on the rendered pixels. The layout
// file is built here on a bare window, as the window builds it before pre-filling its fields.
#include "support/widgets.h"
#include "window/resources.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Every test gets its own window, built from the layout file and not yet shown, so a value changed
// in one test cannot leak into the next. Tests that read pixels or placed geometry must show the
// window first, and the derived look fixture does that for them. Widgets and layouts are reached
// by object name, the same route other parts of the program take.
class UiTesvira : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first because pixmaps named by a ":/" path are read while setupUi
        // runs; without the registered images they would come out null and stay so.
        register_window_resources();
        ui.setupUi(&window);
    }

    // Widget may be a layout class as well as a widget class, since both are named QObjects below
    // the window. Asking for a base class also works, as in widget<QWidget>("centralwidget"). The
    // search goes by name and not through the pointers in ui, so a renamed object fails here even
    // if the generated member still compiles.
    template <typename Widget>
    Widget *widget(const char *name) const
    {
        return named_child<Widget>(&window, name);
    }

    // The window owns everything setupUi creates, through Qt's parent-child tree; ui only holds
    // plain pointers into that tree and frees nothing.
    QMainWindow window;
    Ui::MainWindow ui;
};

// Failure messages are written to a standard stream, which has no operator for QString, so names
// pass through here first.
std::string str(const QString &text) { return text.toStdString(); }

// The house look of every "Browse" button and of the progress dialog's Cancel.
const QString accent_button_style = QStringLiteral(
    "QPushButton {\n"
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

// The switch has no default branch, so a compiler that warns about unhandled enumerators can point
// out a missing policy. A value outside the enum falls through to "?", which then shows up in the
// compared text.
QString policy_name(QSizePolicy::Policy policy)
{
    switch (policy) {
    case QSizePolicy::Fixed: return "Fixed";
    case QSizePolicy::Minimum: return "Minimum";
    case QSizePolicy::Maximum: return "Maximum";
    case QSizePolicy::Preferred: return "Preferred";
    case QSizePolicy::Expanding: return "Expanding";
    case QSizePolicy::MinimumExpanding: return "MinimumExpanding";
    case QSizePolicy::Ignored: return "Ignored";
    }
    return "?";
}

// A layout's items in order: object names, or "spacer WxH horizontal/vertical".
QStringList items_of(QLayout *layout)
{
    // Only the layout's direct items are collected. A nested layout adds just its own name, so its
    // contents need a separate row in the test that uses this list.
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // An item is a spacer, a widget or a layout, and the accessors for the other two kinds
        // return null, so the order of these checks does not change the result.
        if (QSpacerItem *spacer = item->spacerItem()) {
            // The two policy names go into one arg call, which fills %3 and %4 together. A 17 by
            // 13 spacer with policies Minimum and Expanding becomes "spacer 17x13
            // Minimum/Expanding", the form the expected lists must match to the letter.
            items << QStringLiteral("spacer %1x%2 %3/%4")
                         .arg(spacer->sizeHint().width())
                         .arg(spacer->sizeHint().height())
                         .arg(policy_name(spacer->sizePolicy().horizontalPolicy()),
                              policy_name(spacer->sizePolicy().verticalPolicy()));
        } else if (item->widget()) {
            items << item->widget()->objectName();
        } else if (item->layout()) {
            items << item->layout()->objectName();
        }
    }
    return items;
}

// The names are a contract with code that looks widgets up at run time, where a renamed widget
// gives no compile error. This table is kept by hand: a new widget is covered only once it has a
// row here.
TEST_F(UiTesvira, EveryMemberIsBuiltUnderItsNameAndKind)
{
    struct Case {
        const char *name;
        // A class name as QObject::inherits understands it. Subclasses pass too: a QLabel would
        // satisfy "QFrame", because QLabel derives from it.
        const char *kind;
    };
// The # operator turns the bare name into a string, so MEMBER(topframe, "QFrame") expands to
// {"topframe", "QFrame"}. The name is therefore not checked by the compiler; a typo shows up as
// zero objects found.
#define MEMBER(m, kind) \
    {                   \
        #m, kind        \
    }
    const Case cases[] = {
        MEMBER(centralwidget, "QWidget"),
        MEMBER(topframe, "QFrame"),
        MEMBER(verticalLayout_6, "QVBoxLayout"),
        MEMBER(banner_update, "QLabel"),
        MEMBER(wrapper_topframe, "QHBoxLayout"),
        MEMBER(btn_opensvg, "QToolButton"),
        MEMBER(btn_extratools, "QToolButton"),
        MEMBER(btn_export, "QToolButton"),
        MEMBER(mainFrame, "QFrame"),
        MEMBER(tabWidget, "QTabWidget"),
        MEMBER(MainSetting, "QWidget"),
        MEMBER(layoutWidget, "QWidget"),
        MEMBER(wrapper_main, "QVBoxLayout"),
        MEMBER(wrapper_svg, "QVBoxLayout"),
        MEMBER(label_svgprocess, "QLabel"),
        MEMBER(field_svginput, "QLineEdit"),
        MEMBER(wrapper_idpattern, "QHBoxLayout"),
        MEMBER(combo_export_mode, "QComboBox"),
        MEMBER(label_idpattern, "QLabel"),
        MEMBER(field_pattern, "QLineEdit"),
        MEMBER(wrapper_exports, "QVBoxLayout"),
        MEMBER(label_exportformats, "QLabel"),
        MEMBER(wrapper_exportcheckbox, "QHBoxLayout"),
        MEMBER(checkBox_PNG, "QCheckBox"),
        MEMBER(checkBox_JPG, "QCheckBox"),
        MEMBER(checkBox_EPS, "QCheckBox"),
        MEMBER(checkBox_PDF, "QCheckBox"),
        MEMBER(checkBox_SVG, "QCheckBox"),
        MEMBER(checkBox_WEBP, "QCheckBox"),
        MEMBER(checkBox_BOOK, "QCheckBox"),
        MEMBER(wrapper_extraparams, "QVBoxLayout"),
        MEMBER(label_extraparams, "QLabel"),
        MEMBER(wrapper_extramaparamsfield, "QHBoxLayout"),
        MEMBER(label_dpi, "QLabel"),
        MEMBER(field_dpi, "QSpinBox"),
        MEMBER(label_quality, "QLabel"),
        MEMBER(field_quality, "QSpinBox"),
        MEMBER(label_colorspace, "QLabel"),
        MEMBER(combo_colorspace, "QComboBox"),
        MEMBER(wrapper_zips, "QHBoxLayout"),
        MEMBER(checkBox_ZIP, "QCheckBox"),
        MEMBER(wrapper_saveto, "QHBoxLayout"),
        MEMBER(label_saveto, "QLabel"),
        MEMBER(field_exportdir, "QLineEdit"),
        MEMBER(btn_browse_outputdir, "QPushButton"),
        MEMBER(Settings, "QWidget"),
        MEMBER(scrollArea_settings, "QScrollArea"),
        MEMBER(scrollContents_settings, "QWidget"),
        MEMBER(layoutWidget_2, "QWidget"),
        MEMBER(wrapper_settings, "QVBoxLayout"),
        MEMBER(wrapper_threads, "QHBoxLayout"),
        MEMBER(label_threads, "QLabel"),
        MEMBER(spinBox_Threads, "QSpinBox"),
        MEMBER(wrapper_inkscape, "QHBoxLayout"),
        MEMBER(label_inkscape, "QLabel"),
        MEMBER(field_inkscape_path, "QLineEdit"),
        MEMBER(btn_browse_inkscape, "QPushButton"),
        MEMBER(wrapper_ghostscript, "QHBoxLayout"),
        MEMBER(label_ghostscript, "QLabel"),
        MEMBER(field_ghostscript_path, "QLineEdit"),
        MEMBER(btn_browse_ghostscript, "QPushButton"),
        MEMBER(darkTheme, "QCheckBox"),
        MEMBER(checkBox_changed_only, "QCheckBox"),
        MEMBER(checkBox_keep_exporting, "QCheckBox"),
        MEMBER(label_keep_exporting, "QLabel"),
        MEMBER(checkBox_write_manifest, "QCheckBox"),
        MEMBER(label_presets, "QLabel"),
        MEMBER(checkBox_preset_android, "QCheckBox"),
        MEMBER(checkBox_preset_ios, "QCheckBox"),
        MEMBER(checkBox_preset_favicon, "QCheckBox"),
        MEMBER(checkBox_optimize, "QCheckBox"),
        MEMBER(checkBox_pdfx, "QCheckBox"),
        MEMBER(label_output_profile, "QLabel"),
        MEMBER(field_output_profile, "QLineEdit"),
        MEMBER(btn_browse_profile, "QPushButton"),
        MEMBER(label_bleed, "QLabel"),
        MEMBER(field_bleed, "QLineEdit"),
        MEMBER(checkBox_crop_marks, "QCheckBox"),
        MEMBER(label_cache_folder, "QLabel"),
        MEMBER(field_cache_folder, "QLineEdit"),
        MEMBER(btn_browse_cache_folder, "QPushButton"),
        MEMBER(label_missing_fonts, "QLabel"),
        MEMBER(combo_missing_fonts, "QComboBox"),
        MEMBER(checkBox_text_to_path, "QCheckBox"),
        MEMBER(checkBox_verify_vectors, "QCheckBox"),
        MEMBER(About, "QWidget"),
        MEMBER(layoutWidget1, "QWidget"),
        MEMBER(wrapper_about, "QVBoxLayout"),
        MEMBER(wrapper_logotesvira, "QHBoxLayout"),
        MEMBER(label_logotesvira, "QLabel"),
        MEMBER(wrapper_titletesvira, "QHBoxLayout"),
        MEMBER(wrapper_title, "QVBoxLayout"),
        MEMBER(label_title, "QLabel"),
        MEMBER(label_slug, "QLabel"),
        MEMBER(TesviraDescription, "QTextBrowser"),
    };
#undef MEMBER
    for (const Case &c : cases) {
        // Other parts find each widget by its name alone, so the name must lead to exactly one.
        const QList<QObject *> found = window.findChildren<QObject *>(QLatin1String(c.name));
        // An assertion and not an expectation, because the next line reads found[0], which does
        // not exist in an empty list. A failure here ends the test, so later rows stay unchecked
        // until it is put right.
        ASSERT_EQ(found.size(), 1) << c.name;
        EXPECT_TRUE(found[0]->inherits(c.kind)) << c.name << " is " << found[0]->metaObject()->className();
    }
}

// The fixed size comes from minimum and maximum both being equal to the current size; changing
// only one of the three would make the window resizable or shift its size.
TEST_F(UiTesvira, WindowIsFixedAt480By600WithTitleAndIcon)
{
    EXPECT_EQ(window.objectName(), "Tesvira");
    EXPECT_EQ(window.size(), QSize(480, 600));
    EXPECT_EQ(window.minimumSize(), QSize(480, 600));
    EXPECT_EQ(window.maximumSize(), QSize(480, 600));
    EXPECT_EQ(window.windowTitle(), "Tesvira - More Export, Less Effort");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.centralWidget(), widget<QWidget>("centralwidget"));
    // The central widget has no layout, so nothing moves its children: they stay at the
    // coordinates the layout file gives them, which the next test pins down.
    EXPECT_EQ(widget<QWidget>("centralwidget")->layout(), nullptr);
    // The search is by type with no name, so null means there is none at any depth. Asking
    // window.menuBar() or window.statusBar() instead would create the missing bar and spoil the
    // check.
    EXPECT_EQ(window.findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(window.findChild<QStatusBar *>(), nullptr);
    EXPECT_EQ(window.findChild<QToolBar *>(), nullptr);
}

// Positions are read before the window is shown, so they are the ones setupUi has set. Parents are
// compared as pointers, because a right position under the wrong parent would still land elsewhere
// in the window.
TEST_F(UiTesvira, ContainersSitAtTheirPositions)
{
    struct Case {
        QWidget *widget;
        QWidget *parent;
        // Given in the parent's coordinates, as x, y, width, height. The main frame's y of 130 is
        // in the central widget, while the tab widget's 0, 0 is the main frame's corner.
        QRect geometry;
    };
    const Case cases[] = {
        {widget<QFrame>("topframe"), widget<QWidget>("centralwidget"), {0, 0, 481, 131}},
        {widget<QFrame>("mainFrame"), widget<QWidget>("centralwidget"), {0, 130, 481, 471}},
        {widget<QTabWidget>("tabWidget"), widget<QFrame>("mainFrame"), {0, 0, 480, 471}},
        {widget<QWidget>("layoutWidget"), widget<QWidget>("MainSetting"), {20, 10, 433, 391}},
        {widget<QScrollArea>("scrollArea_settings"), widget<QWidget>("Settings"), {0, 0, 480, 431}},
        {widget<QWidget>("layoutWidget_2"), widget<QWidget>("scrollContents_settings"), {20, 0, 441, 391}},
        {widget<QWidget>("layoutWidget1"), widget<QWidget>("About"), {10, 0, 451, 411}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << str(c.widget->objectName());
        EXPECT_EQ(c.widget->geometry(), c.geometry) << str(c.widget->objectName());
    }
    // The header lies on top of the main frame's first row.
    const QObjectList order = widget<QWidget>("centralwidget")->children();
    // Siblings are painted in the order of the parent's child list, later ones on top. The header
    // covers rows 0 to 130 and the main frame starts at row 130, so they share one row and the
    // header must come later in the list to keep it.
    EXPECT_GT(order.indexOf(widget<QFrame>("topframe")), order.indexOf(widget<QFrame>("mainFrame")));
}

// Order matters as much as content: a layout places its items in list order, so two swapped
// entries would swap on screen though every widget still exists under its name.
TEST_F(UiTesvira, LayoutsHoldTheirItemsInOrder)
{
    // This spacer stands three times in wrapper_main, between its groups; the larger one before
    // wrapper_zips is written out in full because its height hint differs.
    const QString gap = "spacer 17x13 Minimum/Expanding";
    struct Case {
        QLayout *layout;
        QStringList items;
    };
    // Each list must match completely, so an extra item fails as surely as a missing one. The row
    // for wrapper_settings ends with darkTheme and a spacer: settings such as
    // checkBox_changed_only are not items of that layout, and moving one into it would fail here.
    const Case cases[] = {
        {widget<QVBoxLayout>("verticalLayout_6"), {"banner_update", "wrapper_topframe"}},
        {widget<QHBoxLayout>("wrapper_topframe"),
         {"btn_opensvg", "spacer 158x20 Expanding/Minimum", "btn_extratools", "spacer 10x20 Fixed/Minimum",
          "btn_export"}},
        {widget<QVBoxLayout>("wrapper_main"),
         {gap, "wrapper_svg", gap, "wrapper_exports", gap, "wrapper_extraparams", "spacer 17x228 Minimum/Expanding",
          "wrapper_zips"}},
        {widget<QVBoxLayout>("wrapper_svg"), {"label_svgprocess", "field_svginput", "wrapper_idpattern"}},
        {widget<QHBoxLayout>("wrapper_idpattern"), {"combo_export_mode", "label_idpattern", "field_pattern"}},
        {widget<QVBoxLayout>("wrapper_exports"), {"label_exportformats", "wrapper_exportcheckbox"}},
        {widget<QHBoxLayout>("wrapper_exportcheckbox"),
         {"checkBox_PNG", "checkBox_JPG", "checkBox_EPS", "checkBox_PDF", "checkBox_SVG", "checkBox_WEBP",
          "checkBox_BOOK"}},
        {widget<QVBoxLayout>("wrapper_extraparams"), {"label_extraparams", "wrapper_extramaparamsfield"}},
        {widget<QHBoxLayout>("wrapper_extramaparamsfield"),
         {"label_dpi", "field_dpi", "label_quality", "field_quality", "label_colorspace", "combo_colorspace"}},
        {widget<QHBoxLayout>("wrapper_zips"), {"checkBox_ZIP", "spacer 60x20 Expanding/Minimum", "wrapper_saveto"}},
        {widget<QHBoxLayout>("wrapper_saveto"), {"label_saveto", "field_exportdir", "btn_browse_outputdir"}},
        {widget<QVBoxLayout>("wrapper_settings"),
         {"wrapper_threads", "wrapper_inkscape", "wrapper_ghostscript", "darkTheme", "spacer 20x236 Minimum/Maximum"}},
        {widget<QHBoxLayout>("wrapper_threads"),
         {"label_threads", "spacer 40x20 Expanding/Minimum", "spinBox_Threads"}},
        {widget<QHBoxLayout>("wrapper_inkscape"),
         {"label_inkscape", "spacer 96x20 Minimum/Minimum", "field_inkscape_path", "btn_browse_inkscape"}},
        {widget<QHBoxLayout>("wrapper_ghostscript"),
         {"label_ghostscript", "spacer 96x20 Minimum/Minimum", "field_ghostscript_path", "btn_browse_ghostscript"}},
        {widget<QVBoxLayout>("wrapper_about"), {"wrapper_logotesvira", "wrapper_titletesvira", "TesviraDescription"}},
        {widget<QHBoxLayout>("wrapper_logotesvira"),
         {"spacer 148x20 Expanding/Minimum", "label_logotesvira", "spacer 158x20 Expanding/Minimum"}},
        {widget<QHBoxLayout>("wrapper_titletesvira"),
         {"spacer 118x20 Expanding/Minimum", "wrapper_title", "spacer 124x64 Expanding/Minimum"}},
        {widget<QVBoxLayout>("wrapper_title"), {"label_title", "label_slug"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(items_of(c.layout), c.items) << str(c.layout->objectName());
    // A layout set directly on a widget takes its margins from the style unless they are given.
    // Explicit zeros keep the contents at the same place whatever style is in use.
    for (const char *name : {"wrapper_main", "wrapper_settings", "wrapper_about"})
        EXPECT_EQ(widget<QVBoxLayout>(name)->contentsMargins(), QMargins(0, 0, 0, 0)) << name;
}

// Texts are compared to the letter, including spaces before punctuation, as in "Start Export !"
// and the trailing one in "Save to : ". For the colour space combo this is more than wording,
// since its item text is read as a value.
TEST_F(UiTesvira, TextsAreTheProductsOwn)
{
    struct Case {
        // Only a label for the failure message. The widget was already looked up and read when the
        // table was built, so a wrong label here misleads the reader but does not change the
        // check.
        const char *what;
        QString actual;
        const char *expected;
    };
    const Case cases[] = {
        {"btn_opensvg", widget<QToolButton>("btn_opensvg")->text(), "Open SVG"},
        {"btn_extratools", widget<QToolButton>("btn_extratools")->text(), "Extra Tool"},
        {"btn_export", widget<QToolButton>("btn_export")->text(), "Start Export !"},
        {"label_svgprocess", widget<QLabel>("label_svgprocess")->text(), "SVG to Process"},
        {"field_svginput placeholder", widget<QLineEdit>("field_svginput")->placeholderText(), "Choose Your SVG(s)"},
        {"label_idpattern", widget<QLabel>("label_idpattern")->text(), "ID Pattern"},
        {"field_pattern placeholder", widget<QLineEdit>("field_pattern")->placeholderText(), "Object ID or Pattern"},
        {"label_exportformats", widget<QLabel>("label_exportformats")->text(), "Export Formats"},
        {"checkBox_PNG", widget<QCheckBox>("checkBox_PNG")->text(), "PNG"},
        {"checkBox_JPG", widget<QCheckBox>("checkBox_JPG")->text(), "JPG"},
        {"checkBox_EPS", widget<QCheckBox>("checkBox_EPS")->text(), "EPS"},
        {"checkBox_PDF", widget<QCheckBox>("checkBox_PDF")->text(), "PDF"},
        {"checkBox_SVG", widget<QCheckBox>("checkBox_SVG")->text(), "SVG"},
        {"checkBox_WEBP", widget<QCheckBox>("checkBox_WEBP")->text(), "WebP"},
        {"checkBox_BOOK", widget<QCheckBox>("checkBox_BOOK")->text(), "Booklet"},
        {"label_extraparams", widget<QLabel>("label_extraparams")->text(), "Extra Parameters"},
        {"label_dpi", widget<QLabel>("label_dpi")->text(), "DPI"},
        {"label_quality", widget<QLabel>("label_quality")->text(), "Quality"},
        {"label_colorspace", widget<QLabel>("label_colorspace")->text(), "Colorspace"},
        {"checkBox_ZIP", widget<QCheckBox>("checkBox_ZIP")->text(), "ZIP Result"},
        {"label_saveto", widget<QLabel>("label_saveto")->text(), "Save to : "},
        {"field_exportdir placeholder", widget<QLineEdit>("field_exportdir")->placeholderText(), "Browse Directory"},
        {"btn_browse_outputdir", widget<QPushButton>("btn_browse_outputdir")->text(), "Browse"},
        {"label_threads", widget<QLabel>("label_threads")->text(), "Threads to use (4-8 is recommended)"},
        {"label_inkscape", widget<QLabel>("label_inkscape")->text(), "Inkscape Path"},
        {"btn_browse_inkscape", widget<QPushButton>("btn_browse_inkscape")->text(), "Browse"},
        {"label_ghostscript", widget<QLabel>("label_ghostscript")->text(), "Ghostscript Path"},
        {"btn_browse_ghostscript", widget<QPushButton>("btn_browse_ghostscript")->text(), "Browse"},
        {"darkTheme", widget<QCheckBox>("darkTheme")->text(), "Use Dark Theme (Coming Soon)"},
        {"label_title", widget<QLabel>("label_title")->text(), "Tesvira"},
        {"label_slug", widget<QLabel>("label_slug")->text(), "More export, Less Effort!"},
        {"tab 0", widget<QTabWidget>("tabWidget")->tabText(0), "Main Setting"},
        {"tab 1", widget<QTabWidget>("tabWidget")->tabText(1), "Settings"},
        {"tab 2", widget<QTabWidget>("tabWidget")->tabText(2), "About"},
        {"combo_export_mode 0", widget<QComboBox>("combo_export_mode")->itemText(0), "Multi Export (By ID)"},
        {"combo_export_mode 1", widget<QComboBox>("combo_export_mode")->itemText(1), "Page Export (Without ID)"},
        {"combo_colorspace 0", widget<QComboBox>("combo_colorspace")->itemText(0), "CMYK"},
        {"combo_colorspace 1", widget<QComboBox>("combo_colorspace")->itemText(1), "RGB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QLatin1String(c.expected)) << c.what;
    // The table reads items 0 and 1 only, so a third entry would go unnoticed without these
    // counts.
    EXPECT_EQ(widget<QComboBox>("combo_export_mode")->count(), 2);
    EXPECT_EQ(widget<QComboBox>("combo_colorspace")->count(), 2);
    // The banner's wording is left free: any text passes as long as there is some.
    EXPECT_FALSE(widget<QLabel>("banner_update")->text().isEmpty());
}

// These are the states straight after setupUi, before the window pre-fills its fields, so none of
// them reflects stored settings.
TEST_F(UiTesvira, InitialStatesAndRanges)
{
    QTabWidget *tabs = widget<QTabWidget>("tabWidget");
    QSpinBox *dpi = widget<QSpinBox>("field_dpi");
    QSpinBox *quality = widget<QSpinBox>("field_quality");
    QSpinBox *threads = widget<QSpinBox>("spinBox_Threads");
    QLabel *banner = widget<QLabel>("banner_update");
    // Wraps the page pointer as a QObject pointer in a QVariant, so that both sides hold the same
    // type and are equal only when they are the very same page.
    const auto page = [](QWidget *page) { return QVariant::fromValue<QObject *>(page); };
    // Folds both ends into one text, so a failure shows the whole range: range(0, 99) gives
    // "0..99". The banner rows use it too, where "32..32" means a fixed height.
    const auto range = [](int low, int high) { return QStringLiteral("%1..%2").arg(low).arg(high); };
    // QVariant lets numbers, flags, texts, sizes and pages share one table. Both sides of a row
    // should hold the same type, which is why enum values such as the alignment are cast to int on
    // both sides.
    struct Case {
        const char *what;
        QVariant actual;
        QVariant expected;
    };
    // The starting tab is index 2, the About page. Tests that look at another page must therefore
    // switch to it before they take a picture.
    const Case cases[] = {
        {"current tab", tabs->currentIndex(), 2},
        {"tab 0 page", page(tabs->widget(0)), page(widget<QWidget>("MainSetting"))},
        {"tab 1 page", page(tabs->widget(1)), page(widget<QWidget>("Settings"))},
        {"tab 2 page", page(tabs->widget(2)), page(widget<QWidget>("About"))},
        {"colour space", widget<QComboBox>("combo_colorspace")->currentText(), "CMYK"},
        {"export mode", widget<QComboBox>("combo_export_mode")->currentIndex(), 0},
        {"colour space visible items", widget<QComboBox>("combo_colorspace")->maxVisibleItems(), 2},
        {"svg input enabled", widget<QLineEdit>("field_svginput")->isEnabled(), false},
        {"svg input empty", widget<QLineEdit>("field_svginput")->text(), ""},
        {"export dir enabled", widget<QLineEdit>("field_exportdir")->isEnabled(), false},
        {"export dir read-only", widget<QLineEdit>("field_exportdir")->isReadOnly(), false},
        {"export dir empty", widget<QLineEdit>("field_exportdir")->text(), ""},
        {"pattern enabled", widget<QLineEdit>("field_pattern")->isEnabled(), true},
        {"inkscape path enabled", widget<QLineEdit>("field_inkscape_path")->isEnabled(), true},
        {"ghostscript path enabled", widget<QLineEdit>("field_ghostscript_path")->isEnabled(), true},
        {"dpi range", range(dpi->minimum(), dpi->maximum()), "0..200000"},
        {"quality range", range(quality->minimum(), quality->maximum()), "0..99"},
        {"threads range", range(threads->minimum(), threads->maximum()), "1..16"},
        {"dpi value", dpi->value(), 0},
        {"quality value", quality->value(), 0},
        {"threads value", threads->value(), 1},
        {"dark theme enabled", widget<QCheckBox>("darkTheme")->isEnabled(), false},
        {"dark theme checked", widget<QCheckBox>("darkTheme")->isChecked(), false},
        {"extra tools enabled", widget<QToolButton>("btn_extratools")->isEnabled(), true},
        {"banner hidden", banner->isHidden(), false},
        {"banner height", range(banner->minimumHeight(), banner->maximumHeight()), "32..32"},
        {"banner centred", int(banner->alignment()), int(Qt::AlignCenter)},
        {"banner opens links", banner->openExternalLinks(), true},
        {"about opens links", widget<QTextBrowser>("TesviraDescription")->openExternalLinks(), true},
        {"about frame", widget<QTextBrowser>("TesviraDescription")->frameWidth(), 0},
        {"tab elide", int(tabs->elideMode()), int(Qt::ElideMiddle)},
        {"tab icon size", tabs->iconSize(), QSize(16, 16)},
        {"tool button icon size", widget<QToolButton>("btn_export")->iconSize(), QSize(48, 48)},
        {"tool button style", int(widget<QToolButton>("btn_opensvg")->toolButtonStyle()),
         int(Qt::ToolButtonTextUnderIcon)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    for (const char *box : {"checkBox_PNG", "checkBox_JPG", "checkBox_EPS", "checkBox_PDF", "checkBox_SVG",
                            "checkBox_WEBP", "checkBox_BOOK", "checkBox_ZIP"})
        EXPECT_FALSE(widget<QCheckBox>(box)->isChecked()) << box;

    // Values from outside the ranges land on the nearer end: 100 from the settings shows as 99.
    quality->setValue(100);
    // A spin box clamps a value set from code to its range and reports no error, so 300000 becomes
    // 200000, and a thread count of 0 becomes 1 on the next line. Callers that need to know a
    // value was changed must compare it themselves.
    dpi->setValue(300000);
    threads->setValue(0);
    EXPECT_EQ(quality->value(), 99);
    EXPECT_EQ(dpi->value(), 200000);
    EXPECT_EQ(threads->value(), 1);
}

// Fonts are read from the unshown window, while the colours further down need it shown and each
// widget polished, so the two halves cannot simply trade places.
TEST_F(UiTesvira, FontsAndTextColours)
{
    struct FontCase {
        QWidget *widget;
        const char *family;  // nullptr: the application's default
        int point_size;      // -1: the default
        bool bold;
    };
    const FontCase fonts[] = {
        {widget<QLabel>("label_title"), "Inter UI Black", 26, true},
        {widget<QLabel>("label_slug"), "Inter UI Medium", 10, false},
        {widget<QLabel>("label_svgprocess"), nullptr, -1, true},
        {widget<QLabel>("label_exportformats"), nullptr, -1, true},
        {widget<QLabel>("label_extraparams"), nullptr, -1, true},
        {widget<QLabel>("label_saveto"), nullptr, 8, true},
        {widget<QTextBrowser>("TesviraDescription"), "Inter", -1, false},
    };
    // Taken at run time because the default font depends on the platform; rows with nullptr or -1
    // compare against this and not against a fixed name or size.
    const QFont application = QApplication::font();
    for (const FontCase &c : fonts) {
        const QFont font = c.widget->font();
        // QFont::family gives the family that was asked for, not the one the system substituted,
        // so the check holds on a machine where the Inter fonts are not installed.
        EXPECT_EQ(font.family(), c.family ? QString(c.family) : application.family()) << str(c.widget->objectName());
        // Only a positive size is taken from the table: label_saveto is compared with 8, while
        // label_svgprocess with -1 is compared with the application's own size.
        EXPECT_EQ(font.pointSize(), c.point_size > 0 ? c.point_size : application.pointSize())
            << str(c.widget->objectName());
        EXPECT_EQ(font.bold(), c.bold) << str(c.widget->objectName());
    }

    // The colours the style sheets give, as the widgets will paint their text.
    struct ColourCase {
        const char *name;
        QColor colour;
    };
    const QColor dark(53, 53, 53);
    const ColourCase colours[] = {
        {"label_svgprocess", dark},
        {"label_dpi", dark},
        {"checkBox_PNG", dark},
        {"checkBox_ZIP", dark},
        {"field_pattern", dark},
        {"field_exportdir", dark},
        {"label_threads", dark},
        {"label_inkscape", dark},
        {"label_ghostscript", dark},
        {"spinBox_Threads", dark},
        {"TesviraDescription", dark},
        {"darkTheme", QColor(124, 124, 124)},
        {"label_title", QColor("#b42b6f")},
        {"label_slug", QColor("#b42b6f")},
        {"btn_opensvg", Qt::white},
        {"btn_extratools", Qt::white},
        {"btn_export", Qt::white},
    };
    window.show();
    for (const ColourCase &c : colours) {
        QWidget *painted = widget<QWidget>(c.name);
        // Showing the window polishes only what becomes visible, and widgets on the tabs that are
        // not current would still carry their plain palette. Polishing each one by hand applies
        // its style sheet before the colour is read.
        painted->ensurePolished();
        // The role differs by kind of widget: a label paints with another palette entry than a
        // button or a line edit, so each is asked for its own. A disabled widget answers from its
        // disabled colours, which applies to darkTheme and field_exportdir.
        EXPECT_EQ(painted->palette().color(painted->foregroundRole()), c.colour) << c.name;
    }
}

// Runs without the window fixture, so the images are checked on their own: if this fails together
// with a window test, the resources are the place to look first.
TEST(UiResources, ImagesAreRegisteredAtTheirSizes)
{
    register_window_resources();
    register_window_resources();  // a second call must be harmless
    struct Case {
        const char *path;
        QSize size;
    };
    const Case cases[] = {
        {":/image/imgs/tesvira-qt.png", {128, 128}},      {":/image/imgs/ic_Add.png", {100, 100}},
        {":/image/imgs/ic_extension.png", {75, 75}},      {":/image/imgs/ic_Export.png", {100, 100}},
        {":/image/imgs/img-bg-sections.png", {481, 135}}, {":/image/imgs/img-bg-sections_progressBar.png", {400, 42}},
        {":/image/imgs/ic_Cancel.png", {100, 100}},       {":/image/imgs/ic_Remove.png", {50, 50}},
        {":/image/imgs/ui_arrowDown.png", {16, 16}},      {":/image/imgs/ui_arrowUp.png", {16, 16}},
    };
    for (const Case &c : cases) {
        const QImage image(QString::fromLatin1(c.path));
        // Stops at the first image that cannot be loaded and names its path; a null image would
        // otherwise only report an unexpected size.
        ASSERT_FALSE(image.isNull()) << c.path;
        EXPECT_EQ(image.size(), c.size) << c.path;
    }
    // The white icons are see-through where the header must show: translucent body, opaque sign.
    const QImage add(":/image/imgs/ic_Add.png");
    // Three sample points tell the parts apart: the sign at (50, 55) must be fully opaque, the
    // body at (20, 70) must have an alpha from 61 to 199, and the corner at (1, 1) must be fully
    // clear. Redrawing the icon with another shape means choosing new points.
    EXPECT_EQ(qAlpha(add.pixel(50, 55)), 255);
    EXPECT_GT(qAlpha(add.pixel(20, 70)), 60);
    EXPECT_LT(qAlpha(add.pixel(20, 70)), 200);
    EXPECT_EQ(qAlpha(add.pixel(1, 1)), 0);
}

TEST_F(UiTesvira, ImagesAreInPlace)
{
    // ReturnByValue picks the overload that returns a pixmap and not a pointer. The size equals
    // that of the source image, so the logo is held unscaled.
    EXPECT_EQ(widget<QLabel>("label_logotesvira")->pixmap(Qt::ReturnByValue).size(), QSize(128, 128));
    // A label shows either a text or a pixmap, so a leftover text would mean the logo is not what
    // it displays.
    EXPECT_TRUE(widget<QLabel>("label_logotesvira")->text().isEmpty());
    // An icon built from a wrong path need not be null itself, because the file is read only on
    // demand. Asking for an actual pixmap is what reveals a missing image.
    for (const char *button : {"btn_opensvg", "btn_extratools", "btn_export"})
        EXPECT_FALSE(widget<QToolButton>(button)->icon().pixmap(48, 48).isNull()) << button;
}

// Rendered pixels: what the style sheets must add up to on screen.
class UiTesviraLook : public UiTesvira
{
protected:
    // Select the tab before calling this, since only the current page is in the picture. Callers
    // index the image directly with window coordinates, which holds at a device pixel ratio of 1.
    QImage shot()
    {
        window.show();
        // Lets the pending show, layout and polish work run, so the picture does not catch widgets
        // at places they are about to leave.
        QApplication::processEvents();
        // RGB32 has no alpha channel, so the comparisons deal with final colours only.
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// Each channel is compared on its own and the limit is inclusive: with the default of 3, an
// expected 213 accepts 210 to 216. The tab fills 204, 213 and 229 are at least 9 apart, so they
// cannot be taken for one another; a tolerance of 9 or more would blur the first two.
bool near(QRgb actual, QColor expected, int tolerance = 3)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance
           && std::abs(qGreen(actual) - expected.green()) <= tolerance
           && std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// Writes a pixel in style sheet notation, so a failure can be compared directly with the colours
// in the layout file.
std::string rgb(QRgb pixel)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).toStdString();
}

// Expected colours are not written down but read from the band image itself, so a redrawn image
// needs no change here. The window starts on the About tab, which does not matter because the
// header lies outside the tabs.
TEST_F(UiTesviraLook, HeaderShowsTheBandsThroughButtonsAndBanner)
{
    const QImage image = shot();
    const QImage bands = QImage(":/image/imgs/img-bg-sections.png").convertToFormat(QImage::Format_RGB32);
    // The header paints its bands from the inner corner of its frame.
    const QPoint origin = widget<QFrame>("topframe")->contentsRect().topLeft();
    // Turns a window point into the band image's pixel by taking off the frame's border: with a
    // border of 1, window point (10, 10) reads image pixel (9, 9). This works because header,
    // central widget and window share the same top left corner.
    const auto band_at = [&](QPoint in_window) { return bands.pixelColor(in_window - origin); };
    // Inside each tool button, away from its icon and text, the header's own bands show at the
    // same place as around the buttons: the buttons paint no background of their own.
    for (const char *button : {"btn_opensvg", "btn_extratools", "btn_export"}) {
        // One pixel in from the button's corner lies inside the button but clear of its icon and
        // text, so anything other than the bands there would be a background of its own.
        const QPoint corner = widget<QToolButton>(button)->mapTo(&window, QPoint(1, 1));
        EXPECT_TRUE(near(image.pixel(corner), band_at(corner), 6))
            << button << " " << rgb(image.pixel(corner)) << " vs " << rgb(band_at(corner).rgb());
    }
    // The banner lays its translucent pink over the same bands.
    const QPoint in_banner = widget<QLabel>("banner_update")->mapTo(&window, QPoint(3, 3));
    const QColor under = band_at(in_banner);
    // The banner's opacity on the 0 to 255 scale, about 0.706. It must agree with the banner's
    // style sheet, as must the 201, 119, 159 below.
    const double alpha = 180.0 / 255.0;
    // Ordinary blending of a translucent colour over an opaque one, with 0.5 added to round to the
    // nearest whole number. For a band with red 100: 201 * 0.706 + 100 * 0.294 is about 171.3,
    // which gives 171.
    const QColor blended(int(201 * alpha + under.red() * (1 - alpha) + 0.5),
                         int(119 * alpha + under.green() * (1 - alpha) + 0.5),
                         int(159 * alpha + under.blue() * (1 - alpha) + 0.5));
    EXPECT_TRUE(near(image.pixel(in_banner), blended, 6))
        << rgb(image.pixel(in_banner)) << " vs " << rgb(blended.rgb());
}

TEST_F(UiTesviraLook, SettingsPartsSitWholeAndApartInTheScrolledPage)
{
    // The page has to be current before the picture is taken: a hidden page's layouts may not have
    // placed their widgets yet, and the overlap checks would then compare meaningless rectangles.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    shot();  // shown, so the layouts have placed their widgets
    auto *area = widget<QScrollArea>("scrollArea_settings");
    QWidget *contents = widget<QWidget>("scrollContents_settings");
    // The checks below measure against the contents widget, so it must really be the one the area
    // scrolls.
    ASSERT_EQ(area->widget(), contents);
    // The page's first rows stand where they stood before the page could scroll.
    EXPECT_EQ(contents->mapTo(widget<QWidget>("Settings"), QPoint()), QPoint(0, 0));
    // Everything fits beside the scroll bar: nothing hides under it.
    EXPECT_LE(contents->width() + area->verticalScrollBar()->sizeHint().width(), area->width());
    // Parts may have different parents, so their own geometries are not comparable. Mapping each
    // corner into the contents gives all of them one coordinate system.
    const auto place = [contents](QWidget *child) { return QRect(child->mapTo(contents, QPoint()), child->size()); };
    // What a user sees and clicks; the layouts' own holder widgets are see-through.
    QList<QWidget *> parts;
    // The search goes down through all levels, so it also finds inner parts such as the line edit
    // inside a spin box. Being scrolled out of sight does not exclude a part; being hidden does.
    for (QWidget *child : contents->findChildren<QWidget *>())
        if (child->isVisibleTo(contents)
            && (qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child)
                || qobject_cast<QLineEdit *>(child) || qobject_cast<QAbstractSpinBox *>(child)
                || qobject_cast<QComboBox *>(child)))
            parts << child;
    // Guards against a search that finds little or nothing, in which case the loops below would
    // pass without checking anything.
    ASSERT_GE(parts.size(), 12);
    for (QWidget *part : parts) {
        const std::string name = str(part->objectName());
        EXPECT_TRUE(contents->rect().contains(place(part))) << name << " lies outside the page";
        // Picks the check boxes and leaves out push buttons. A check box narrower than its size
        // hint loses the end of its text.
        if (qobject_cast<QAbstractButton *>(part) && !qobject_cast<QPushButton *>(part)) {
            EXPECT_LE(part->sizeHint().width(), part->width()) << name << ": its text is cut";
        }
        for (QWidget *other : parts) {
            // A spin box and its inner line edit overlap by nature, so a part is not held against
            // itself, its ancestors or its descendants.
            const bool own = part == other || part->isAncestorOf(other) || other->isAncestorOf(part);
            // Rectangles that merely touch do not intersect: one ending at x 9 and another
            // starting at x 10 pass. Each pair is visited in both orders, so one overlap is
            // reported twice, once under each name.
            EXPECT_TRUE(own || !place(part).intersects(place(other))) << name << " covers " << str(other->objectName());
        }
    }
}

TEST_F(UiTesviraLook, TabBarAndAccentButtons)
{
    QTabBar *bar = widget<QTabWidget>("tabWidget")->tabBar();
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);  // Settings: its Browse buttons are painted
    QImage image = shot();
    QWidget *settings = widget<QWidget>("Settings");
    struct Case {
        const char *what;
        QPoint point;  // in window coordinates
        QColor colour;
    };
    // tabRect is in the bar's coordinates, so the point is mapped to the window to match the
    // picture. Four pixels in from the corner avoids the tab's edge and its centred text.
    const auto tab_corner = [&](int index) {
        return bar->mapTo(&window, bar->tabRect(index).topLeft() + QPoint(4, 4));
    };
    // Tab 1 is current here, so it has the selected fill and its two neighbours the normal one.
    // The selected tab and the page share the colour 229, which makes them look like one surface.
    const Case cases[] = {
        {"normal tab", tab_corner(0), QColor(213, 213, 213)},
        {"selected tab", tab_corner(1), QColor(229, 229, 229)},
        {"normal tab", tab_corner(2), QColor(213, 213, 213)},
        {"browse inkscape", widget<QPushButton>("btn_browse_inkscape")->mapTo(&window, QPoint(4, 4)),
         QColor("#b42b6f")},
        {"browse ghostscript", widget<QPushButton>("btn_browse_ghostscript")->mapTo(&window, QPoint(4, 4)),
         QColor("#b42b6f")},
        {"settings page", settings->mapTo(&window, QPoint(5, settings->height() - 5)), QColor(229, 229, 229)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(near(image.pixel(c.point), c.colour)) << c.what << " " << rgb(image.pixel(c.point));
    // Three tabs of 160 fill the tab widget's 480 exactly; a fourth tab or a longer one would need
    // new widths.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->tabRect(i).width(), 160) << i;
        EXPECT_EQ(bar->tabRect(i).height(), 40) << i;
    }

    // Hovering a normal tab darkens it; its neighbour keeps the normal fill.
    const QPoint over = bar->tabRect(2).center();
    // No real mouse is involved: the event goes straight to the bar, with (-1, -1) as the old
    // position to say the pointer came from outside. The point is in the bar's own coordinates,
    // unlike the sampled ones.
    QHoverEvent enter(QEvent::HoverEnter, over, QPoint(-1, -1));
    QApplication::sendEvent(bar, &enter);
    // Follows the enter event as a real pointer's movement would, with the same point as old and
    // new position, so the hover stays on tab 2.
    QHoverEvent move(QEvent::HoverMove, over, over);
    QApplication::sendEvent(bar, &move);
    // sendEvent has already delivered both events when it returns and grab renders afresh, so the
    // window needs no second show and no turn of the event loop.
    image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The hover fill differs from the normal one by 9 per channel, well over the tolerance of 3,
    // so a tab that ignored the hover would fail.
    EXPECT_TRUE(near(image.pixel(tab_corner(2)), QColor(204, 204, 204))) << rgb(image.pixel(tab_corner(2)));
    EXPECT_TRUE(near(image.pixel(tab_corner(0)), QColor(213, 213, 213))) << rgb(image.pixel(tab_corner(0)));
}

TEST_F(UiTesviraLook, AccentButtonOnTheMainPage)
{
    // The window starts on the About tab, where this button is not painted; without the switch the
    // sampled pixel would belong to another page.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(0);
    const QImage image = shot();
    // Four pixels in is past the rounded corner, whose radius is 2, and short of the centred text,
    // so the plain fill is what gets read.
    const QPoint point = widget<QPushButton>("btn_browse_outputdir")->mapTo(&window, QPoint(4, 4));
    EXPECT_TRUE(near(image.pixel(point), QColor("#b42b6f"))) << rgb(image.pixel(point));
    // The style sheet must match to the letter, spaces and line breaks included. This is also the
    // only check of the button's hover colours, since no pointer is placed over it.
    EXPECT_EQ(widget<QPushButton>("btn_browse_outputdir")->styleSheet(), accent_button_style);
}

}  // namespace
