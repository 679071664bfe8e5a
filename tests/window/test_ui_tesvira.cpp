// The main window's layout is an interface: other parts reach every widget by its object name, read
// the colour space from the combo's item text and rely on the initial states. The look (header,
// transparent tool buttons, tab bar, accent buttons) is checked on the rendered pixels.
#include "engine/tesvira.h"
#include "window/ui_tesvira.h"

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
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class UiTesvira : public ::testing::Test
{
protected:
    void SetUp() override { ui.setupUi(&window); }

    QMainWindow window;
    Ui_Tesvira ui;
};

std::string str(const QString &text) { return text.toStdString(); }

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
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QSpacerItem *spacer = item->spacerItem()) {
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

TEST_F(UiTesvira, EveryMemberIsBuiltUnderItsNameAndKind)
{
    struct Case {
        const char *name;
        QObject *member;
        const char *kind;
    };
#define MEMBER(m, kind) {#m, ui.m, kind}
    const Case cases[] = {
        MEMBER(centralwidget, "QWidget"), MEMBER(topframe, "QFrame"), MEMBER(verticalLayout_6, "QVBoxLayout"),
        MEMBER(banner_update, "QLabel"), MEMBER(wrapper_topframe, "QHBoxLayout"), MEMBER(btn_opensvg, "QToolButton"),
        MEMBER(btn_extratools, "QToolButton"), MEMBER(btn_export, "QToolButton"), MEMBER(mainFrame, "QFrame"),
        MEMBER(tabWidget, "QTabWidget"),
        MEMBER(MainSetting, "QWidget"), MEMBER(layoutWidget, "QWidget"), MEMBER(wrapper_main, "QVBoxLayout"),
        MEMBER(wrapper_svg, "QVBoxLayout"), MEMBER(label_svgprocess, "QLabel"), MEMBER(field_svginput, "QLineEdit"),
        MEMBER(wrapper_idpattern, "QHBoxLayout"), MEMBER(combo_export_mode, "QComboBox"),
        MEMBER(label_idpattern, "QLabel"), MEMBER(field_pattern, "QLineEdit"), MEMBER(wrapper_exports, "QVBoxLayout"),
        MEMBER(label_exportformats, "QLabel"), MEMBER(wrapper_exportcheckbox, "QHBoxLayout"),
        MEMBER(checkBox_PNG, "QCheckBox"), MEMBER(checkBox_JPG, "QCheckBox"), MEMBER(checkBox_EPS, "QCheckBox"),
        MEMBER(checkBox_PDF, "QCheckBox"), MEMBER(checkBox_SVG, "QCheckBox"), MEMBER(checkBox_WEBP, "QCheckBox"),
        MEMBER(checkBox_BOOK, "QCheckBox"), MEMBER(wrapper_extraparams, "QVBoxLayout"),
        MEMBER(label_extraparams, "QLabel"), MEMBER(wrapper_extramaparamsfield, "QHBoxLayout"),
        MEMBER(label_dpi, "QLabel"), MEMBER(field_dpi, "QSpinBox"), MEMBER(label_quality, "QLabel"),
        MEMBER(field_quality, "QSpinBox"), MEMBER(label_colorspace, "QLabel"), MEMBER(combo_colorspace, "QComboBox"),
        MEMBER(wrapper_zips, "QHBoxLayout"), MEMBER(checkBox_ZIP, "QCheckBox"), MEMBER(wrapper_saveto, "QHBoxLayout"),
        MEMBER(label_saveto, "QLabel"), MEMBER(field_exportdir, "QLineEdit"),
        MEMBER(btn_browse_outputdir, "QPushButton"),
        MEMBER(Settings, "QWidget"), MEMBER(layoutWidget_2, "QWidget"), MEMBER(wrapper_settings, "QVBoxLayout"),
        MEMBER(wrapper_threads, "QHBoxLayout"), MEMBER(label_threads, "QLabel"), MEMBER(spinBox_Threads, "QSpinBox"),
        MEMBER(wrapper_inkscape, "QHBoxLayout"), MEMBER(label_inkscape, "QLabel"),
        MEMBER(field_inkscape_path, "QLineEdit"), MEMBER(btn_browse_inkscape, "QPushButton"),
        MEMBER(wrapper_ghostscript, "QHBoxLayout"), MEMBER(label_ghostscript, "QLabel"),
        MEMBER(field_ghostscript_path, "QLineEdit"), MEMBER(btn_browse_ghostscript, "QPushButton"),
        MEMBER(darkTheme, "QCheckBox"),
        MEMBER(About, "QWidget"), MEMBER(layoutWidget1, "QWidget"), MEMBER(wrapper_about, "QVBoxLayout"),
        MEMBER(wrapper_logotesvira, "QHBoxLayout"), MEMBER(label_logotesvira, "QLabel"),
        MEMBER(wrapper_titletesvira, "QHBoxLayout"), MEMBER(wrapper_title, "QVBoxLayout"),
        MEMBER(label_title, "QLabel"), MEMBER(label_slug, "QLabel"), MEMBER(TesviraDescription, "QTextBrowser"),
    };
#undef MEMBER
    for (const Case &c : cases) {
        ASSERT_NE(c.member, nullptr) << c.name;
        EXPECT_EQ(c.member->objectName(), QLatin1String(c.name));
        EXPECT_TRUE(c.member->inherits(c.kind)) << c.name << " is " << c.member->metaObject()->className();
        EXPECT_EQ(window.findChild<QObject *>(QLatin1String(c.name)), c.member) << c.name << " not under the window";
    }
}

TEST_F(UiTesvira, WindowIsFixedAt480By600WithTitleAndIcon)
{
    EXPECT_EQ(window.objectName(), "Tesvira");
    EXPECT_EQ(window.size(), QSize(480, 600));
    EXPECT_EQ(window.minimumSize(), QSize(480, 600));
    EXPECT_EQ(window.maximumSize(), QSize(480, 600));
    EXPECT_EQ(window.windowTitle(), "Tesvira - More Export, Less Effort");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.centralWidget(), ui.centralwidget);
    EXPECT_EQ(ui.centralwidget->layout(), nullptr);
    EXPECT_EQ(window.findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(window.findChild<QStatusBar *>(), nullptr);
    EXPECT_EQ(window.findChild<QToolBar *>(), nullptr);
}

TEST_F(UiTesvira, ContainersSitAtTheirPositions)
{
    struct Case {
        QWidget *widget;
        QWidget *parent;
        QRect geometry;
    };
    const Case cases[] = {
        {ui.topframe, ui.centralwidget, {0, 0, 481, 131}},
        {ui.mainFrame, ui.centralwidget, {0, 130, 481, 471}},
        {ui.tabWidget, ui.mainFrame, {0, 0, 480, 471}},
        {ui.layoutWidget, ui.MainSetting, {20, 10, 433, 391}},
        {ui.layoutWidget_2, ui.Settings, {20, 0, 441, 391}},
        {ui.layoutWidget1, ui.About, {10, 0, 451, 411}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << str(c.widget->objectName());
        EXPECT_EQ(c.widget->geometry(), c.geometry) << str(c.widget->objectName());
    }
    // The header lies on top of the main frame's first row.
    const QObjectList order = ui.centralwidget->children();
    EXPECT_GT(order.indexOf(ui.topframe), order.indexOf(ui.mainFrame));
}

TEST_F(UiTesvira, LayoutsHoldTheirItemsInOrder)
{
    const QString gap = "spacer 17x13 Minimum/Expanding";
    struct Case {
        QLayout *layout;
        QStringList items;
    };
    const Case cases[] = {
        {ui.verticalLayout_6, {"banner_update", "wrapper_topframe"}},
        {ui.wrapper_topframe,
         {"btn_opensvg", "spacer 158x20 Expanding/Minimum", "btn_extratools", "spacer 10x20 Fixed/Minimum",
          "btn_export"}},
        {ui.wrapper_main,
         {gap, "wrapper_svg", gap, "wrapper_exports", gap, "wrapper_extraparams", "spacer 17x228 Minimum/Expanding",
          "wrapper_zips"}},
        {ui.wrapper_svg, {"label_svgprocess", "field_svginput", "wrapper_idpattern"}},
        {ui.wrapper_idpattern, {"combo_export_mode", "label_idpattern", "field_pattern"}},
        {ui.wrapper_exports, {"label_exportformats", "wrapper_exportcheckbox"}},
        {ui.wrapper_exportcheckbox,
         {"checkBox_PNG", "checkBox_JPG", "checkBox_EPS", "checkBox_PDF", "checkBox_SVG", "checkBox_WEBP",
          "checkBox_BOOK"}},
        {ui.wrapper_extraparams, {"label_extraparams", "wrapper_extramaparamsfield"}},
        {ui.wrapper_extramaparamsfield,
         {"label_dpi", "field_dpi", "label_quality", "field_quality", "label_colorspace", "combo_colorspace"}},
        {ui.wrapper_zips, {"checkBox_ZIP", "spacer 60x20 Expanding/Minimum", "wrapper_saveto"}},
        {ui.wrapper_saveto, {"label_saveto", "field_exportdir", "btn_browse_outputdir"}},
        {ui.wrapper_settings,
         {"wrapper_threads", "wrapper_inkscape", "wrapper_ghostscript", "darkTheme", "spacer 20x236 Minimum/Maximum"}},
        {ui.wrapper_threads, {"label_threads", "spacer 40x20 Expanding/Minimum", "spinBox_Threads"}},
        {ui.wrapper_inkscape,
         {"label_inkscape", "spacer 96x20 Minimum/Minimum", "field_inkscape_path", "btn_browse_inkscape"}},
        {ui.wrapper_ghostscript,
         {"label_ghostscript", "spacer 96x20 Minimum/Minimum", "field_ghostscript_path", "btn_browse_ghostscript"}},
        {ui.wrapper_about, {"wrapper_logotesvira", "wrapper_titletesvira", "TesviraDescription"}},
        {ui.wrapper_logotesvira,
         {"spacer 148x20 Expanding/Minimum", "label_logotesvira", "spacer 158x20 Expanding/Minimum"}},
        {ui.wrapper_titletesvira,
         {"spacer 118x20 Expanding/Minimum", "wrapper_title", "spacer 124x64 Expanding/Minimum"}},
        {ui.wrapper_title, {"label_title", "label_slug"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(items_of(c.layout), c.items) << str(c.layout->objectName());
    for (QLayout *layout : {static_cast<QLayout *>(ui.wrapper_main), static_cast<QLayout *>(ui.wrapper_settings),
                            static_cast<QLayout *>(ui.wrapper_about)})
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0)) << str(layout->objectName());
}

TEST_F(UiTesvira, TextsAreTheProductsOwn)
{
    struct Case {
        const char *what;
        QString actual;
        const char *expected;
    };
    const Case cases[] = {
        {"btn_opensvg", ui.btn_opensvg->text(), "Open SVG"},
        {"btn_extratools", ui.btn_extratools->text(), "Extra Tool"},
        {"btn_export", ui.btn_export->text(), "Start Export !"},
        {"label_svgprocess", ui.label_svgprocess->text(), "SVG to Process"},
        {"field_svginput placeholder", ui.field_svginput->placeholderText(), "Choose Your SVG(s)"},
        {"label_idpattern", ui.label_idpattern->text(), "ID Pattern"},
        {"field_pattern placeholder", ui.field_pattern->placeholderText(), "Object ID or Pattern"},
        {"label_exportformats", ui.label_exportformats->text(), "Export Formats"},
        {"checkBox_PNG", ui.checkBox_PNG->text(), "PNG"},
        {"checkBox_JPG", ui.checkBox_JPG->text(), "JPG"},
        {"checkBox_EPS", ui.checkBox_EPS->text(), "EPS"},
        {"checkBox_PDF", ui.checkBox_PDF->text(), "PDF"},
        {"checkBox_SVG", ui.checkBox_SVG->text(), "SVG"},
        {"checkBox_WEBP", ui.checkBox_WEBP->text(), "WebP"},
        {"checkBox_BOOK", ui.checkBox_BOOK->text(), "Booklet"},
        {"label_extraparams", ui.label_extraparams->text(), "Extra Parameters"},
        {"label_dpi", ui.label_dpi->text(), "DPI"},
        {"label_quality", ui.label_quality->text(), "Quality"},
        {"label_colorspace", ui.label_colorspace->text(), "Colorspace"},
        {"checkBox_ZIP", ui.checkBox_ZIP->text(), "ZIP Result"},
        {"label_saveto", ui.label_saveto->text(), "Save to : "},
        {"field_exportdir placeholder", ui.field_exportdir->placeholderText(), "Browse Directory"},
        {"btn_browse_outputdir", ui.btn_browse_outputdir->text(), "Browse"},
        {"label_threads", ui.label_threads->text(), "Threads to use (4-8 is recommended)"},
        {"label_inkscape", ui.label_inkscape->text(), "Inkscape Path"},
        {"btn_browse_inkscape", ui.btn_browse_inkscape->text(), "Browse"},
        {"label_ghostscript", ui.label_ghostscript->text(), "Ghostscript Path"},
        {"btn_browse_ghostscript", ui.btn_browse_ghostscript->text(), "Browse"},
        {"darkTheme", ui.darkTheme->text(), "Use Dark Theme (Coming Soon)"},
        {"label_title", ui.label_title->text(), "Tesvira"},
        {"label_slug", ui.label_slug->text(), "More export, Less Effort!"},
        {"tab 0", ui.tabWidget->tabText(0), "Main Setting"},
        {"tab 1", ui.tabWidget->tabText(1), "Settings"},
        {"tab 2", ui.tabWidget->tabText(2), "About"},
        {"combo_export_mode 0", ui.combo_export_mode->itemText(0), "Multi Export (By ID)"},
        {"combo_export_mode 1", ui.combo_export_mode->itemText(1), "Page Export (Without ID)"},
        {"combo_colorspace 0", ui.combo_colorspace->itemText(0), "CMYK"},
        {"combo_colorspace 1", ui.combo_colorspace->itemText(1), "RGB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QLatin1String(c.expected)) << c.what;
    EXPECT_EQ(ui.combo_export_mode->count(), 2);
    EXPECT_EQ(ui.combo_colorspace->count(), 2);
    EXPECT_FALSE(ui.banner_update->text().isEmpty());
}

TEST_F(UiTesvira, InitialStatesAndRanges)
{
    struct Case {
        const char *what;
        QVariant actual;
        QVariant expected;
    };
    const Case cases[] = {
        {"current tab", ui.tabWidget->currentIndex(), 2},
        {"tab 0 page", QVariant::fromValue<QObject *>(ui.tabWidget->widget(0)), QVariant::fromValue<QObject *>(ui.MainSetting)},
        {"tab 1 page", QVariant::fromValue<QObject *>(ui.tabWidget->widget(1)), QVariant::fromValue<QObject *>(ui.Settings)},
        {"tab 2 page", QVariant::fromValue<QObject *>(ui.tabWidget->widget(2)), QVariant::fromValue<QObject *>(ui.About)},
        {"colour space", ui.combo_colorspace->currentText(), "CMYK"},
        {"export mode", ui.combo_export_mode->currentIndex(), 0},
        {"colour space visible items", ui.combo_colorspace->maxVisibleItems(), 2},
        {"svg input enabled", ui.field_svginput->isEnabled(), false},
        {"svg input empty", ui.field_svginput->text(), ""},
        {"export dir enabled", ui.field_exportdir->isEnabled(), false},
        {"export dir read-only", ui.field_exportdir->isReadOnly(), false},
        {"export dir empty", ui.field_exportdir->text(), ""},
        {"pattern enabled", ui.field_pattern->isEnabled(), true},
        {"inkscape path enabled", ui.field_inkscape_path->isEnabled(), true},
        {"ghostscript path enabled", ui.field_ghostscript_path->isEnabled(), true},
        {"dpi range", QStringLiteral("%1..%2").arg(ui.field_dpi->minimum()).arg(ui.field_dpi->maximum()), "0..200000"},
        {"quality range", QStringLiteral("%1..%2").arg(ui.field_quality->minimum()).arg(ui.field_quality->maximum()), "0..99"},
        {"threads range", QStringLiteral("%1..%2").arg(ui.spinBox_Threads->minimum()).arg(ui.spinBox_Threads->maximum()), "1..16"},
        {"dpi value", ui.field_dpi->value(), 0},
        {"quality value", ui.field_quality->value(), 0},
        {"threads value", ui.spinBox_Threads->value(), 1},
        {"dark theme enabled", ui.darkTheme->isEnabled(), false},
        {"dark theme checked", ui.darkTheme->isChecked(), false},
        {"extra tools enabled", ui.btn_extratools->isEnabled(), true},
        {"banner hidden", ui.banner_update->isHidden(), false},
        {"banner height", QStringLiteral("%1..%2").arg(ui.banner_update->minimumHeight()).arg(ui.banner_update->maximumHeight()), "32..32"},
        {"banner centred", int(ui.banner_update->alignment()), int(Qt::AlignCenter)},
        {"banner opens links", ui.banner_update->openExternalLinks(), true},
        {"about opens links", ui.TesviraDescription->openExternalLinks(), true},
        {"about frame", ui.TesviraDescription->frameWidth(), 0},
        {"tab elide", int(ui.tabWidget->elideMode()), int(Qt::ElideMiddle)},
        {"tab icon size", ui.tabWidget->iconSize(), QSize(16, 16)},
        {"tool button icon size", ui.btn_export->iconSize(), QSize(48, 48)},
        {"tool button style", int(ui.btn_opensvg->toolButtonStyle()), int(Qt::ToolButtonTextUnderIcon)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    for (QCheckBox *box : {ui.checkBox_PNG, ui.checkBox_JPG, ui.checkBox_EPS, ui.checkBox_PDF, ui.checkBox_SVG,
                           ui.checkBox_WEBP, ui.checkBox_BOOK, ui.checkBox_ZIP})
        EXPECT_FALSE(box->isChecked()) << str(box->objectName());

    // Values from outside the ranges land on the nearer end: 100 from the settings shows as 99.
    ui.field_quality->setValue(100);
    ui.field_dpi->setValue(300000);
    ui.spinBox_Threads->setValue(0);
    EXPECT_EQ(ui.field_quality->value(), 99);
    EXPECT_EQ(ui.field_dpi->value(), 200000);
    EXPECT_EQ(ui.spinBox_Threads->value(), 1);
}

TEST_F(UiTesvira, FontsAndTextColours)
{
    struct FontCase {
        QWidget *widget;
        const char *family;  // nullptr: the application's default
        int point_size;      // -1: the default
        bool bold;
    };
    const FontCase fonts[] = {
        {ui.label_title, "Inter UI Black", 26, true},
        {ui.label_slug, "Inter UI Medium", 10, false},
        {ui.label_svgprocess, nullptr, -1, true},
        {ui.label_exportformats, nullptr, -1, true},
        {ui.label_extraparams, nullptr, -1, true},
        {ui.label_saveto, nullptr, 8, true},
        {ui.TesviraDescription, "Inter", -1, false},
    };
    const QFont application = QApplication::font();
    for (const FontCase &c : fonts) {
        const QFont font = c.widget->font();
        EXPECT_EQ(font.family(), c.family ? QString(c.family) : application.family()) << str(c.widget->objectName());
        EXPECT_EQ(font.pointSize(), c.point_size > 0 ? c.point_size : application.pointSize())
            << str(c.widget->objectName());
        EXPECT_EQ(font.bold(), c.bold) << str(c.widget->objectName());
    }

    // The colours the style sheets give, as the widgets will paint their text.
    struct ColourCase {
        QWidget *widget;
        QColor colour;
    };
    const QColor dark(53, 53, 53);
    const ColourCase colours[] = {
        {ui.label_svgprocess, dark},   {ui.label_dpi, dark},        {ui.checkBox_PNG, dark},
        {ui.checkBox_ZIP, dark},       {ui.field_pattern, dark},    {ui.field_exportdir, dark},
        {ui.label_threads, dark},      {ui.label_inkscape, dark},   {ui.label_ghostscript, dark},
        {ui.spinBox_Threads, dark},    {ui.TesviraDescription, dark},
        {ui.darkTheme, QColor(124, 124, 124)},
        {ui.label_title, QColor("#b42b6f")},
        {ui.label_slug, QColor("#b42b6f")},
        {ui.btn_opensvg, Qt::white},   {ui.btn_extratools, Qt::white}, {ui.btn_export, Qt::white},
    };
    window.show();
    for (const ColourCase &c : colours) {
        c.widget->ensurePolished();
        EXPECT_EQ(c.widget->palette().color(c.widget->foregroundRole()), c.colour) << str(c.widget->objectName());
    }
}

TEST(UiResources, ImagesAreRegisteredAtTheirSizes)
{
    Ui_Tesvira::register_resources();
    Ui_Tesvira::register_resources();  // a second call must be harmless
    struct Case {
        const char *path;
        QSize size;
    };
    const Case cases[] = {
        {":/image/imgs/tesvira-qt.png", {128, 128}},
        {":/image/imgs/ic_Add.png", {100, 100}},
        {":/image/imgs/ic_extension.png", {75, 75}},
        {":/image/imgs/ic_Export.png", {100, 100}},
        {":/image/imgs/img-bg-sections.png", {481, 135}},
        {":/image/imgs/img-bg-sections_progressBar.png", {400, 42}},
        {":/image/imgs/ic_Cancel.png", {100, 100}},
        {":/image/imgs/ic_Remove.png", {50, 50}},
        {":/image/imgs/ui_arrowDown.png", {16, 16}},
        {":/image/imgs/ui_arrowUp.png", {16, 16}},
    };
    for (const Case &c : cases) {
        const QImage image(QString::fromLatin1(c.path));
        ASSERT_FALSE(image.isNull()) << c.path;
        EXPECT_EQ(image.size(), c.size) << c.path;
    }
    // The white icons are see-through where the header must show: translucent body, opaque sign.
    const QImage add(":/image/imgs/ic_Add.png");
    EXPECT_EQ(qAlpha(add.pixel(50, 55)), 255);
    EXPECT_GT(qAlpha(add.pixel(20, 70)), 60);
    EXPECT_LT(qAlpha(add.pixel(20, 70)), 200);
    EXPECT_EQ(qAlpha(add.pixel(1, 1)), 0);
}

TEST_F(UiTesvira, ImagesAreInPlace)
{
    EXPECT_EQ(ui.label_logotesvira->pixmap(Qt::ReturnByValue).size(), QSize(128, 128));
    EXPECT_TRUE(ui.label_logotesvira->text().isEmpty());
    for (QToolButton *button : {ui.btn_opensvg, ui.btn_extratools, ui.btn_export})
        EXPECT_FALSE(button->icon().pixmap(48, 48).isNull()) << str(button->objectName());
}

TEST_F(UiTesvira, AboutTextHoldsTheVersionReportAndLinks)
{
    const QMap<QString, QString> report = tesvira::get_versions();
    const QTextDocument *document = ui.TesviraDescription->document();
    ASSERT_EQ(document->blockCount(), 17);

    QStringList paragraphs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    const QChar line_break(QChar::LineSeparator);
    EXPECT_TRUE(paragraphs[0].startsWith("Tesvira ")) << str(paragraphs[0]);
    EXPECT_TRUE(paragraphs[0].endsWith(
        " This tool can export objects based on the ID pattern that you have previously set in Inkscape."));
    EXPECT_TRUE(paragraphs[2].startsWith("Tesvira supports SVG, PNG, JPG, PDF, EPS, and WEBP export formats."));
    EXPECT_TRUE(paragraphs[4].startsWith("We also added an export archive feature"));
    EXPECT_EQ(paragraphs[6], "Tesvira Version: 1.1.0.0");
    EXPECT_EQ(paragraphs[7], "Release Date: 2021-04-13");
    EXPECT_EQ(paragraphs[8], "Qt Version: " QT_VERSION_STR);
    EXPECT_EQ(paragraphs[9], "System: " + report["system"] + " " + report["sysrelease"]);
    EXPECT_EQ(paragraphs[11], "Details:" + QString(line_break) + tesvira::website_url());
    EXPECT_EQ(paragraphs[13], "Donation:" + QString(line_break) + tesvira::donation_url());
    EXPECT_EQ(paragraphs[15], "About Qt:" + QString(line_break) + "https://www.qt.io");
    for (int blank : {1, 3, 5, 10, 12, 14, 16})
        EXPECT_TRUE(paragraphs[blank].isEmpty()) << blank;

    // Links: their own address as text, 10 pt, weight 600, underlined, dark grey.
    QStringList hrefs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            EXPECT_EQ(format.fontPointSize(), 10) << str(fragment.text());
            if (!format.isAnchor())
                continue;
            hrefs << format.anchorHref();
            EXPECT_EQ(fragment.text(), format.anchorHref());
            EXPECT_EQ(format.fontWeight() * 8, 600);  // Qt 5 keeps CSS weights divided by 8
            EXPECT_TRUE(format.fontUnderline());
            EXPECT_EQ(format.foreground().color(), QColor("#353535"));
        }
        EXPECT_EQ(block.blockFormat().topMargin(), 0);
        EXPECT_EQ(block.blockFormat().bottomMargin(), 0);
    }
    EXPECT_EQ(hrefs, QStringList({tesvira::website_url(), tesvira::donation_url(), "https://www.qt.io"}));
}

// Rendered pixels: what the style sheets must add up to on screen.
class UiTesviraLook : public UiTesvira
{
protected:
    QImage shot()
    {
        window.show();
        QApplication::processEvents();
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

bool near(QRgb actual, QColor expected, int tolerance = 3)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance && std::abs(qGreen(actual) - expected.green()) <= tolerance
        && std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

std::string rgb(QRgb pixel)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).toStdString();
}

TEST_F(UiTesviraLook, HeaderShowsTheBandsThroughButtonsAndBanner)
{
    const QImage image = shot();
    const QImage bands = QImage(":/image/imgs/img-bg-sections.png").convertToFormat(QImage::Format_RGB32);
    // The header paints its bands from the inner corner of its frame.
    const QPoint origin = ui.topframe->contentsRect().topLeft();
    const auto band_at = [&](QPoint in_window) { return bands.pixelColor(in_window - origin); };
    // Inside each tool button, away from its icon and text, the header's own bands show at the
    // same place as around the buttons: the buttons paint no background of their own.
    for (QToolButton *button : {ui.btn_opensvg, ui.btn_extratools, ui.btn_export}) {
        const QPoint corner = button->mapTo(&window, QPoint(1, 1));
        EXPECT_TRUE(near(image.pixel(corner), band_at(corner), 6))
            << str(button->objectName()) << " " << rgb(image.pixel(corner)) << " vs " << rgb(band_at(corner).rgb());
    }
    // The banner lays its translucent pink over the same bands.
    const QPoint in_banner = ui.banner_update->mapTo(&window, QPoint(3, 3));
    const QColor under = band_at(in_banner);
    const double alpha = 180.0 / 255.0;
    const QColor blended(int(201 * alpha + under.red() * (1 - alpha) + 0.5),
                         int(119 * alpha + under.green() * (1 - alpha) + 0.5),
                         int(159 * alpha + under.blue() * (1 - alpha) + 0.5));
    EXPECT_TRUE(near(image.pixel(in_banner), blended, 6)) << rgb(image.pixel(in_banner)) << " vs " << rgb(blended.rgb());
}

TEST_F(UiTesviraLook, TabBarAndAccentButtons)
{
    QTabBar *bar = ui.tabWidget->tabBar();
    ui.tabWidget->setCurrentIndex(1);  // Settings: its Browse buttons are painted
    QImage image = shot();
    struct Case {
        const char *what;
        QPoint point;  // in window coordinates
        QColor colour;
    };
    const auto tab_corner = [&](int index) { return bar->mapTo(&window, bar->tabRect(index).topLeft() + QPoint(4, 4)); };
    const Case cases[] = {
        {"normal tab", tab_corner(0), QColor(213, 213, 213)},
        {"selected tab", tab_corner(1), QColor(229, 229, 229)},
        {"normal tab", tab_corner(2), QColor(213, 213, 213)},
        {"browse inkscape", ui.btn_browse_inkscape->mapTo(&window, QPoint(4, 4)), QColor("#b42b6f")},
        {"browse ghostscript", ui.btn_browse_ghostscript->mapTo(&window, QPoint(4, 4)), QColor("#b42b6f")},
        {"settings page", ui.Settings->mapTo(&window, QPoint(5, ui.Settings->height() - 5)), QColor(229, 229, 229)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(near(image.pixel(c.point), c.colour)) << c.what << " " << rgb(image.pixel(c.point));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->tabRect(i).width(), 160) << i;
        EXPECT_EQ(bar->tabRect(i).height(), 40) << i;
    }

    // Hovering a normal tab darkens it; its neighbour keeps the normal fill.
    const QPoint over = bar->tabRect(2).center();
    QHoverEvent enter(QEvent::HoverEnter, over, QPoint(-1, -1));
    QApplication::sendEvent(bar, &enter);
    QHoverEvent move(QEvent::HoverMove, over, over);
    QApplication::sendEvent(bar, &move);
    image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(image.pixel(tab_corner(2)), QColor(204, 204, 204))) << rgb(image.pixel(tab_corner(2)));
    EXPECT_TRUE(near(image.pixel(tab_corner(0)), QColor(213, 213, 213))) << rgb(image.pixel(tab_corner(0)));
}

TEST_F(UiTesviraLook, AccentButtonOnTheMainPage)
{
    ui.tabWidget->setCurrentIndex(0);
    const QImage image = shot();
    const QPoint point = ui.btn_browse_outputdir->mapTo(&window, QPoint(4, 4));
    EXPECT_TRUE(near(image.pixel(point), QColor("#b42b6f"))) << rgb(image.pixel(point));
    EXPECT_EQ(ui.btn_browse_outputdir->styleSheet(), Ui_Tesvira::accent_button_style());
}

}  // namespace
