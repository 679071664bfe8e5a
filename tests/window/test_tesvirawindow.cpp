// The main window as a user meets it: start-up warnings, pre-filled fields, the Browse buttons, the
// tool checks against the real programs and the settings written when the window closes.
#include "engine/productinfo.h"
#include "engine/settings/tesviraconfigs.h"
#include "support/filechecks.h"
#include "support/modalanswerer.h"
#include "support/urlcatcher.h"
#include "support/widgets.h"
#include "window/progressdialog.h"
#include "window/tesvirawindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextStream>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts of the tool checks are compared letter for letter, so a change of wording in the
// window, grammar included, has to be made here too. Each tool has three: no path given, a path
// that does not exist, and a program that runs but does not answer as that tool.
const QString inkscape_unset = QStringLiteral(
    "Please set Inkscape path first. It usually in /usr/bin/inkscape for Linux or "
    "C:/Program File/Inkscape/Inkscape.exe for Windows");
const QString inkscape_missing = QStringLiteral(
    "Specified path doesn't exists! Please provide valid Inkscape path. It usually in /usr/bin/inkscape for "
    "Linux or C:/Program File/Inkscape/Inkscape.exe for Windows");
const QString inkscape_invalid = QStringLiteral(
    "Invalid Inkscape Binary! Please provide valid Inkscape path. It usually in /usr/bin/inkscape for Linux or "
    "C:/Program File/Inkscape/Inkscape.exe for Windows");
const QString ghostscript_unset = QStringLiteral(
    "Please set Ghostscript path first. It usually in /usr/bin/gs for Linux or "
    "C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows");
const QString ghostscript_missing = QStringLiteral(
    "Specified path doesn't exists! Please provide valid Ghostscript path. It usually in /usr/bin/gs for Linux "
    "or C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows");
const QString ghostscript_invalid = QStringLiteral(
    "Invalid Ghostscript Binary! Please provide valid Ghostscript path. It usually in /usr/bin/gs for Linux or "
    "C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows");

// Points the settings at a temporary folder, so the tests neither read nor change those of the
// person running them. A test writes its settings first and then calls make_window(), because the
// window takes its stored values as it starts. Message boxes and file dialogs are handled by a
// ModalAnswerer that each test creates where it needs one.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_home.isValid());
        ASSERT_TRUE(scratch.isValid());
        // Both variables are read before anything is changed, since TearDown puts these values
        // back; hide_tools() relies on that and does not restore PATH itself.
        saved_config_home = qgetenv("XDG_CONFIG_HOME");
        saved_path = qgetenv("PATH");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
        // Many tests close the window and go on working. Without this, closing the last window
        // would ask the application to quit while later waits still need its event loop.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void TearDown() override
    {
        // The window goes first, while the environment is still the test's own, so nothing it does
        // on its way out can reach the real settings folder.
        window.reset();
        qputenv("PATH", saved_path);
        qputenv("XDG_CONFIG_HOME", saved_config_home);
    }

    // The defaults 300 and 55 differ from the 96 and 90 a window shows when started without
    // arguments, so a test can tell from the number alone whether a value came from the file.
    void write_settings(const QString &inkscape, const QString &ghostscript, int threads = 7, int dpi = 300,
                        int quality = 55, const QString &lastoutputdir = QStringLiteral("/somewhere/last"))
    {
        QFile file(TesviraConfigs::config_file());
        // Opening a file does not create folders, so the path from config_file() must lie in one
        // that already exists. A failed assertion here leaves this helper, not the test that
        // called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        // [Exports] is written last on purpose of the tests' later edits: a line appended to the
        // file still belongs to that section, as the overview test needs, and the line "quality =
        // 55" is the mark after which another test inserts its keys.
        out << "[Tesvira]\nversion = 1.1.0.0\n\n"
            << "[Settings]\ninkscapepath = " << inkscape << "\nghostscriptpath = " << ghostscript
            << "\nthreads = " << threads << "\n\n"
            << "[Exports]\nlastoutputdir = " << lastoutputdir << "\ndpi = " << dpi << "\nquality = " << quality
            << "\n\n";
    }

    // The new window is fully built before the assignment destroys the old one, so for a moment
    // both exist; a test that needs the old one gone calls window.reset() first. Pointers to
    // widgets of the old window are invalid afterwards and must be fetched again.
    void make_window(const QStringList &arguments = {}) { window = std::make_unique<TesviraWindow>(arguments); }

    // A small program in the scratch folder; mode 0644 makes it a file nobody may run.
    QString make_program(const QString &name, const QByteArray &script, bool executable = true)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        // Closed before anyone runs it: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        // setPermissions() replaces the whole set, so reading has to be listed beside executing;
        // the shell must be able to read the script it runs.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
        return path;
    }

    // Only an empty folder on the command search path: neither program can be detected.
    void hide_tools() { qputenv("PATH", QFile::encodeName(scratch.filePath(QStringLiteral("empty-path")))); }

    QTemporaryDir config_home;
    // Holds the small programs, drawings and output of one test, and is removed with the fixture.
    QTemporaryDir scratch;
    QByteArray saved_config_home;
    QByteArray saved_path;
    // Looks the widget up by its object name in the current window. The pointer is good until the
    // window is replaced or reset.
    template <typename Widget>
    Widget *widget(const char *name) const
    {
        return named_child<Widget>(window.get(), name);
    }

    // Declared after the two folders, so that even without TearDown it would be destroyed before
    // them.
    std::unique_ptr<TesviraWindow> window;
};

TEST_F(WindowTest, StartupWarnsAboutBothMissingToolsInOrderBeforeTheWindowIsShown)
{
    // No settings file is written in this test, so the paths could come from detection alone, and
    // that finds nothing on this search path.
    hide_tools();
    ModalAnswerer answerer;
    make_window();
    // Detection has happened by the time the constructor returns, so the real search path can come
    // back at once.
    qputenv("PATH", saved_path);

    // Fatal, because the entries are read by index below. The order counts too: Inkscape first as
    // an error, then Ghostscript as a warning.
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].text,
              "Inkscape not detected, if you're using AppImage/Portable version of Inkscape, please configure it "
              "on the Settings tab");
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.seen[1].text,
              "Ghostscript not detected, please configure it in the Settings tab or you can't do "
              "BOOKLET/PDF/JPG/EPS exports with CMYK mode");
    // Both boxes were answered inside the constructor, before anything could have shown the
    // window.
    EXPECT_FALSE(window->isVisible());
    // The fields and the options behind them are checked separately, since an export works from
    // the options while the user sees the fields.
    EXPECT_TRUE(widget<QLineEdit>("field_inkscape_path")->text().isEmpty());
    EXPECT_TRUE(widget<QLineEdit>("field_ghostscript_path")->text().isEmpty());
    EXPECT_TRUE(window->options.inkscape_path.isEmpty());
    EXPECT_TRUE(window->options.ghostscript_path.isEmpty());
}

TEST_F(WindowTest, StartupIsQuietWhenBothToolsAreKnown)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    make_window();
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(window->options.inkscape_path, "/usr/bin/inkscape");
    EXPECT_EQ(window->options.ghostscript_path, "/usr/bin/gs");
    // The same property FakeWindow sets in the updater's tests; here the real window is seen to
    // provide it.
    EXPECT_EQ(window->property("local_version").toString(), "1.1.0.0");
}

// The window writes the About text itself: it carries the version report and the build-time addresses.
TEST_F(WindowTest, AboutTextHoldsTheVersionReportAndLinks)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    make_window();
    const QMap<QString, QString> report = tesvira::get_versions();
    const QTextDocument *document = widget<QTextBrowser>("TesviraDescription")->document();
    // Fatal, because the paragraphs are read by index up to 16 below.
    ASSERT_EQ(document->blockCount(), 17);

    QStringList paragraphs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    // A line break inside a paragraph is kept by QTextDocument as this character and does not
    // start a new block. That is why "Details:" and its address form one paragraph, number 11.
    const QChar line_break(QChar::LineSeparator);
    EXPECT_TRUE(paragraphs[0].startsWith("Tesvira ")) << paragraphs[0].toStdString();
    EXPECT_TRUE(paragraphs[0].endsWith(
        " This tool can export objects based on the ID pattern that you have previously set in Inkscape."));
    EXPECT_TRUE(paragraphs[2].startsWith("Tesvira supports SVG, PNG, JPG, PDF, EPS, and WEBP export formats."));
    EXPECT_TRUE(paragraphs[4].startsWith("We also added an export archive feature"));
    EXPECT_EQ(paragraphs[6], "Tesvira Version: 1.1.0.0");
    EXPECT_EQ(paragraphs[7], "Release Date: 2021-04-13");
    // Joined at compile time, so this expects the version of the Qt headers the test was built
    // with.
    EXPECT_EQ(paragraphs[8], "Qt Version: " QT_VERSION_STR);
    EXPECT_EQ(paragraphs[9], "System: " + report["system"] + " " + report["sysrelease"]);
    EXPECT_EQ(paragraphs[11], "Details:" + QString(line_break) + tesvira::website_url());
    EXPECT_EQ(paragraphs[13], "Donation:" + QString(line_break) + tesvira::donation_url());
    EXPECT_EQ(paragraphs[15], "About Qt:" + QString(line_break) + "https://www.qt.io");
    for (int blank : {1, 3, 5, 10, 12, 14, 16})
        EXPECT_TRUE(paragraphs[blank].isEmpty()) << blank;

    // Links: their own address as text, 10 pt, weight 600, underlined, dark grey.
    QStringList hrefs;
    // A second walk, now through the fragments, the stretches of text that share one format: point
    // size, weight and colour belong to these, while the margins belong to the block.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            EXPECT_EQ(format.fontPointSize(), 10) << fragment.text().toStdString();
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
    // Compares number and order as well, so an extra link anywhere in the text fails here.
    EXPECT_EQ(hrefs, QStringList({tesvira::website_url(), tesvira::donation_url(), "https://www.qt.io"}));
}

TEST_F(WindowTest, CommandLineWinsOverTheSettingsFileWhereItHoldsAValue)
{
    // Threads, DPI and quality are stored as 7, 300 and 55. The windows in the loop are replaced
    // without close(), so each case starts from this same file.
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"), 7, 300, 55);
    // The expected output folder when no -o is given: the home folder with a slash at its end, not
    // the stored "/somewhere/last".
    const QString home = QDir::homePath() + QLatin1Char('/');

    struct Case {
        const char *name;
        QStringList arguments;
        QString svg, outputdir, pattern;
        // 0 is CMYK and 1 is RGB; without an argument RGB is expected.
        int colorspace_index;
        int dpi, quality;
        QList<bool> boxes;  // PNG, JPG, EPS, PDF, SVG, WEBP, BOOK, ZIP
    };
    const QList<bool> none{false, false, false, false, false, false, false, false};
    // DPI and quality show the rule. Without arguments the command line brings its own 96 and 90,
    // and those win over the stored 300 and 55. An explicit 0 counts as no value, so the stored
    // numbers come through.
    const Case cases[] = {
        {"no arguments", {}, "", home, "", 1, 96, 90, none},
        {"zero DPI and quality take the stored values",
         {"--dpi", "0", "--quality", "0"},
         "",
         home,
         "",
         1,
         300,
         55,
         none},
        {"explicit values",
         {"drawing.svg", "-o", "/tmp/tesvira-out", "-p", "^icon", "--colorspace", "cmyk", "--dpi", "150", "--quality",
          "70"},
         "drawing.svg",
         "/tmp/tesvira-out",
         "^icon",
         0,
         150,
         70,
         none},
        {"explicit rgb", {"--colorspace", "rgb"}, "", home, "", 1, 96, 90, none},
        {"every flag",
         {"--png", "--jpg", "--eps", "--pdf", "--svg", "--webp", "--booklet", "--with-zip"},
         "",
         home,
         "",
         1,
         96,
         90,
         {true, true, true, true, true, true, true, true}},
        {"two flags",
         {"--webp", "--with-zip"},
         "",
         home,
         "",
         1,
         96,
         90,
         {false, false, false, false, false, true, false, true}},
    };
    for (const Case &c : cases) {
        ModalAnswerer answerer;
        make_window(c.arguments);
        QList<bool> boxes;
        // The order must match the comment on Case::boxes, since the two lists are compared
        // position by position: the seventh is the booklet, the eighth the archive.
        for (const char *box : {"checkBox_PNG", "checkBox_JPG", "checkBox_EPS", "checkBox_PDF", "checkBox_SVG",
                                "checkBox_WEBP", "checkBox_BOOK", "checkBox_ZIP"})
            boxes << widget<QCheckBox>(box)->isChecked();
        EXPECT_EQ(widget<QLineEdit>("field_svginput")->text(), c.svg) << c.name;
        EXPECT_EQ(widget<QLineEdit>("field_exportdir")->text(), c.outputdir) << c.name;
        EXPECT_EQ(widget<QLineEdit>("field_pattern")->text(), c.pattern) << c.name;
        EXPECT_EQ(widget<QComboBox>("combo_colorspace")->currentIndex(), c.colorspace_index) << c.name;
        EXPECT_EQ(widget<QSpinBox>("field_dpi")->value(), c.dpi) << c.name;
        EXPECT_EQ(widget<QSpinBox>("field_quality")->value(), c.quality) << c.name;
        EXPECT_EQ(boxes, c.boxes) << c.name;
        EXPECT_EQ(widget<QSpinBox>("spinBox_Threads")->value(), 7) << c.name;
        EXPECT_EQ(widget<QLineEdit>("field_inkscape_path")->text(), "/usr/bin/inkscape") << c.name;
        EXPECT_EQ(widget<QLineEdit>("field_ghostscript_path")->text(), "/usr/bin/gs") << c.name;
        EXPECT_EQ(widget<QTabWidget>("tabWidget")->currentWidget(), widget<QWidget>("MainSetting")) << c.name;
        EXPECT_TRUE(widget<QLabel>("banner_update")->isHidden()) << c.name;
        EXPECT_TRUE(answerer.seen.isEmpty()) << c.name;
    }
}

TEST_F(WindowTest, ExtraToolOnlySaysComingSoon)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    make_window();
    // Created after the window, so the list holds just the box that the click brings up.
    ModalAnswerer answerer;
    widget<QToolButton>("btn_extratools")->click();
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[0].text, "Whoops! Coming Soon :*");
}

TEST_F(WindowTest, BrowseRefusesAProgramThatCannotRunAndOffersTheDialogAgain)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    make_window();
    const QString not_runnable = make_program(QStringLiteral("not-runnable"), "#!/bin/sh\n", false);
    const QString runnable = make_program(QStringLiteral("runnable"), "#!/bin/sh\n");

    // Holds pointers into the current window, so both tools can go through the same steps. They
    // stay valid because this test does not make a second window.
    struct Case {
        const char *name;
        QAbstractButton *button;
        QLineEdit *field;
        QString *option;
        QString title;
        QString refusal;
    };
    const Case cases[] = {
        {"Inkscape", widget<QPushButton>("btn_browse_inkscape"), widget<QLineEdit>("field_inkscape_path"),
         &window->options.inkscape_path, "Inkscape Path", "Invalid Inkscape Executable File"},
        {"Ghostscript", widget<QPushButton>("btn_browse_ghostscript"), widget<QLineEdit>("field_ghostscript_path"),
         &window->options.ghostscript_path, "Ghostscript Path", "Invalid Ghostscript Executable File"},
    };
    for (const Case &c : cases) {
        // Read afresh for each tool as the value that a cancelled dialog has to leave in place.
        const QString before = c.field->text();
        {
            // A file without execute permission, then cancel: the old path stays.
            ModalAnswerer answerer;
            // Answers are taken in the order given: first the file that cannot be run, then an
            // empty name, which stands for cancelling the dialog that is offered again.
            answerer.answer_file_dialog(not_runnable);
            answerer.answer_file_dialog(QString());
            c.button->click();
            // The title appearing twice is the proof that the refusal led back to the dialog.
            EXPECT_EQ(answerer.file_dialog_titles, QStringList({c.title, c.title})) << c.name;
            ASSERT_EQ(answerer.seen.size(), 1) << c.name;
            EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical) << c.name;
            EXPECT_EQ(answerer.seen[0].text, c.refusal) << c.name;
            EXPECT_EQ(c.field->text(), before) << c.name;
            // The option must agree with the field, or an export would use another program than
            // the one shown.
            EXPECT_EQ(*c.option, before) << c.name;
        }
        {
            // A fresh answerer starts its lists empty, so the counts below belong to this round:
            // two dialogs, one refusal, and the second pick accepted.
            ModalAnswerer answerer;
            answerer.answer_file_dialog(not_runnable);
            answerer.answer_file_dialog(runnable);
            c.button->click();
            EXPECT_EQ(answerer.file_dialog_titles.size(), 2) << c.name;
            EXPECT_EQ(answerer.seen.size(), 1) << c.name;
            EXPECT_EQ(c.field->text(), runnable) << c.name;
            EXPECT_EQ(*c.option, runnable) << c.name;
        }
    }
}

TEST_F(WindowTest, OpenSvgAndOutputFolderTakeThePickedPathAndCancelKeepsIt)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    // A starting folder unlike the one picked below, so that the change can be seen.
    make_window({"-o", "/tmp/before"});
    const QString svg = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
    {
        ModalAnswerer answerer;
        // Each answer is queued before its click, because the click returns after the dialog has
        // been answered.
        answerer.answer_file_dialog(svg);
        widget<QToolButton>("btn_opensvg")->click();
        answerer.answer_file_dialog(scratch.path());
        widget<QPushButton>("btn_browse_outputdir")->click();
        EXPECT_EQ(answerer.file_dialog_titles, QStringList({"Open SVG Image", "Select Output Directory"}));
    }
    EXPECT_EQ(widget<QLineEdit>("field_svginput")->text(), svg);
    EXPECT_EQ(window->options.inputfile, svg);
    EXPECT_EQ(widget<QLineEdit>("field_exportdir")->text(), scratch.path());
    EXPECT_EQ(window->options.outputdir, scratch.path());
    {
        // No answers are queued here: both dialogs open, are cancelled, and the paths picked above
        // must survive.
        ModalAnswerer answerer;
        widget<QToolButton>("btn_opensvg")->click();
        widget<QPushButton>("btn_browse_outputdir")->click();
        EXPECT_EQ(answerer.file_dialog_titles.size(), 2);
    }
    EXPECT_EQ(widget<QLineEdit>("field_svginput")->text(), svg);
    EXPECT_EQ(widget<QLineEdit>("field_exportdir")->text(), scratch.path());
}

TEST_F(WindowTest, ToolChecksAnswerByTheProgramsOwnOutput)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    // Runs and ends well but says nothing of either tool, so what the check looks at must be the
    // output and not just whether the program starts.
    const QString talks_nonsense = make_program(QStringLiteral("other-program"), "#!/bin/sh\necho hello\n");
    // Names both tools and then ends with status 3, so the right words are not enough when the
    // program reports failure.
    const QString fails = make_program(QStringLiteral("failing-program"),
                                       "#!/bin/sh\necho Inkscape Ghostscript\nexit 3\n");
    const QString not_runnable = make_program(QStringLiteral("not-runnable"), "#!/bin/sh\n", false);

    enum Tool { Inkscape, Ghostscript };
    struct Case {
        const char *name;
        Tool tool;
        QString path;
        bool valid;
        QString message;   // exact text; empty when only `mentions` is checked
        QString mentions;  // for the messages of our own: the path they name
    };
    // The last two cases leave the exact message empty and ask instead that the text names the
    // path. "Ghostscript is Inkscape" uses a real, working program in the wrong field, which must
    // be refused like any other stranger.
    const Case cases[] = {
        {"real Inkscape", Inkscape, "/usr/bin/inkscape", true, "", ""},
        {"real Ghostscript", Ghostscript, "/usr/bin/gs", true, "", ""},
        {"Inkscape unset", Inkscape, "", false, inkscape_unset, ""},
        {"Ghostscript unset", Ghostscript, "", false, ghostscript_unset, ""},
        {"Inkscape missing", Inkscape, "/nonexistent/inkscape", false, inkscape_missing, ""},
        {"Ghostscript missing", Ghostscript, "/nonexistent/gs", false, ghostscript_missing, ""},
        {"Inkscape is another program", Inkscape, talks_nonsense, false, inkscape_invalid, ""},
        {"Ghostscript is another program", Ghostscript, talks_nonsense, false, ghostscript_invalid, ""},
        {"Ghostscript is Inkscape", Ghostscript, "/usr/bin/inkscape", false, ghostscript_invalid, ""},
        {"Inkscape cannot be started", Inkscape, not_runnable, false, "", not_runnable},
        {"Ghostscript exits with an error", Ghostscript, fails, false, "", fails},
    };
    for (const Case &c : cases) {
        // The run checks the programs before anything else: a program that passes lets it go on to
        // the next check, the drawing, which is left unset here.
        make_window({"-o", scratch.filePath(QStringLiteral("out")), "-p", "icon", "--booklet"});
        // The tool that is not under test gets its real path, so a refusal can come from the one
        // under test alone.
        widget<QLineEdit>("field_inkscape_path")->setText(c.tool == Inkscape ? c.path : "/usr/bin/inkscape");
        widget<QLineEdit>("field_ghostscript_path")->setText(c.tool == Ghostscript ? c.path : "/usr/bin/gs");
        ModalAnswerer answerer;
        widget<QToolButton>("btn_export")->click();
        ASSERT_EQ(answerer.seen.size(), 1) << c.name;
        EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical) << c.name;
        // Still null: the run was refused before a progress dialog was made for it.
        EXPECT_EQ(window->ourprogressbar, nullptr) << c.name;
        if (c.valid) {
            EXPECT_EQ(answerer.seen[0].text, "No SVG specified!") << c.name;
            // With both tools accepted the complaint is about the drawing, and the user is left on
            // the page where the drawing is chosen.
            EXPECT_EQ(widget<QTabWidget>("tabWidget")->currentWidget(), widget<QWidget>("MainSetting")) << c.name;
            continue;
        }
        if (!c.message.isEmpty())
            EXPECT_EQ(answerer.seen[0].text, c.message) << c.name;
        else
            EXPECT_TRUE(answerer.seen[0].text.contains(c.mentions))
                << c.name << ": " << answerer.seen[0].text.toStdString();
        // Both checks lead to the page where the path is fixed.
        EXPECT_EQ(widget<QTabWidget>("tabWidget")->currentWidget(), widget<QWidget>("Settings")) << c.name;
    }
}

TEST_F(WindowTest, ClosingWritesTheFieldsAndKeepsStoredValuesTheStoreRefuses)
{
    struct Case {
        const char *name;
        int dpi, quality;
        int saved_dpi, saved_quality;
    };
    // A 0 in a field is a value the store refuses, so the number from the file remains: DPI 0 with
    // quality 42 is saved as 300 and 42.
    const Case cases[] = {
        {"DPI 0 keeps the stored DPI", 0, 42, 300, 42},
        {"quality 0 keeps the stored quality", 150, 0, 150, 55},
        {"both valid", 150, 42, 150, 42},
    };
    for (const Case &c : cases) {
        // Written again for each case, because closing the window in the case before has changed
        // the file.
        write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"), 7, 300, 55);
        ModalAnswerer answerer;
        make_window({"-o", scratch.path()});
        window->show();
        widget<QLineEdit>("field_inkscape_path")->setText(QStringLiteral("/opt/by-hand/inkscape"));
        widget<QLineEdit>("field_ghostscript_path")->setText(QStringLiteral("/opt/by-hand/gs"));
        widget<QSpinBox>("spinBox_Threads")->setValue(9);
        // setValue() limits a number to the range of the box, so the cases with 0 also depend on
        // the boxes allowing 0. With a minimum of 1, the file would hold 1 instead of the stored
        // 300.
        widget<QSpinBox>("field_dpi")->setValue(c.dpi);
        widget<QSpinBox>("field_quality")->setValue(c.quality);
        // close() tells whether the window agreed to close; the file is read after it, since that
        // is when it is written.
        EXPECT_TRUE(window->close()) << c.name;

        // Read back with Qt's own INI reader rather than the program's class, so that a mistake
        // shared by its loading and saving could not hide here.
        QSettings saved(TesviraConfigs::config_file(), QSettings::IniFormat);
        EXPECT_EQ(saved.value("Settings/inkscapepath").toString(), "/opt/by-hand/inkscape") << c.name;
        EXPECT_EQ(saved.value("Settings/ghostscriptpath").toString(), "/opt/by-hand/gs") << c.name;
        EXPECT_EQ(saved.value("Settings/threads").toInt(), 9) << c.name;
        EXPECT_EQ(saved.value("Exports/lastoutputdir").toString(), scratch.path()) << c.name;
        EXPECT_EQ(saved.value("Exports/dpi").toInt(), c.saved_dpi) << c.name;
        EXPECT_EQ(saved.value("Exports/quality").toInt(), c.saved_quality) << c.name;
        EXPECT_TRUE(answerer.seen.isEmpty()) << c.name;
    }
}

TEST_F(WindowTest, FileNamesAndSizesAreRestoredPassedOnAndSaved)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    {
        QFile file(TesviraConfigs::config_file());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Puts the two keys right after the quality line, inside [Exports]. The text must match
        // what write_settings() wrote, since replace() changes nothing when it finds no match.
        text.replace("quality = 55\n", "quality = 55\nnames = {label}\nsizes = 1,2\n");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    ModalAnswerer answerer;
    // Of the three objects selected, twin1 and twin2 carry the same label, so the template {label}
    // gives both the same file name.
    make_window({QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg"), "-p", "^(star|twin1|twin2)$", "--png",
                 "-o", out});
    EXPECT_EQ(widget<QLineEdit>("field_name_template")->text(), "{label}");
    EXPECT_EQ(widget<QLineEdit>("field_sizes")->text(), "1,2");

    // Two equal labels: the run is refused before anything is written, naming both objects.
    window->on_btn_export_clicked();
    // The request is filled from the fields by the export click, even when the run is then
    // refused, so it can be examined without exporting anything.
    EXPECT_EQ(window->request.name_template, "{label}");
    EXPECT_EQ(window->request.scales, (std::vector<double>{1, 2}));
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(answerer.seen[0].text.contains("\"twin1\" and \"twin2\" as PNG/Twin.png"))
        << answerer.seen[0].text.toStdString();
    // The clash is found before the output folder is made, so a refused run leaves nothing behind.
    EXPECT_FALSE(QFileInfo::exists(out));

    // Sizes that cannot be read say why, on the Settings tab.
    widget<QLineEdit>("field_sizes")->setText(QStringLiteral("1,zero"));
    window->on_btn_export_clicked();
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(answerer.seen[1].text.contains("\"zero\" is not a positive number"))
        << answerer.seen[1].text.toStdString();
    // The faulty sizes are typed on this page, so the window turns to it.
    EXPECT_EQ(widget<QTabWidget>("tabWidget")->currentWidget(), widget<QWidget>("Settings"));
    EXPECT_FALSE(QFileInfo::exists(out));

    // These values are not used for an export. They are saved because closing stores what the
    // fields hold at that time.
    widget<QLineEdit>("field_name_template")->setText(QStringLiteral("{n}-{label}"));
    widget<QLineEdit>("field_sizes")->setText(QStringLiteral("2,3"));
    EXPECT_TRUE(window->close());
    // A separate object, loaded after the close, so the values come from the file and not from the
    // window's memory.
    TesviraConfigs saved;
    saved.load_from_file();
    EXPECT_EQ(saved.get_name_template(), "{n}-{label}");
    EXPECT_EQ(saved.get_sizes(), "2,3");
}

TEST_F(WindowTest, TheOverviewIsRestoredSavedAndOfferedOnceWritten)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    {
        QFile file(TesviraConfigs::config_file());
        // Appended at the end, where [Exports] is the open section; the blank line before it does
        // not end a section.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("overview = true\n");
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    ModalAnswerer answerer;
    // Receives addresses with the scheme "file" in place of a real browser, so the test can see
    // what would have been opened.
    UrlCatcher browser(QStringLiteral("file"));
    // The report's buttons, and the overview opened from it as the user would.
    QList<QStringList> buttons;
    // Called for each message box while it is open. It notes the texts of the buttons, so that
    // buttons[i] belongs to answerer.seen[i], and then clicks "Open overview" if there is one.
    answerer.inspect_message = [&buttons](QMessageBox *box) {
        QStringList texts;
        QAbstractButton *open = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            texts << button->text();
            if (button->text() == "Open overview")
                open = button;
        }
        // The texts are stored before the click, because clicking a button of the box closes it.
        buttons << texts;
        if (open)
            open->click();
    };
    make_window({QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg"), "-p", "^plain$", "--png", "-o", out});
    ASSERT_TRUE(widget<QCheckBox>("checkBox_overview")->isChecked());

    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.overview);
    // The export goes on after the click has returned. Its end is known by the report box; the
    // wait allows two minutes for the real programs.
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 1; }, 120000));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    ASSERT_TRUE(QFileInfo(out + "/index.html").isFile());
    // value() gives an empty list when there is no such entry, so a missing report fails the
    // comparison instead of ending the test program.
    EXPECT_EQ(buttons.value(0).size(), 2);
    EXPECT_TRUE(buttons.value(0).contains("Open overview"));
    // Waited for separately, since the address need not have been opened by the time the box has
    // been noted.
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return !browser.opened.isEmpty(); }, 5000));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl::fromLocalFile(out + "/index.html")});

    // Without the page the report offers nothing to open.
    widget<QCheckBox>("checkBox_overview")->setChecked(false);
    // Taken away, so that its absence after the second run shows that this run did not write it; a
    // page left by the first would spoil the check.
    ASSERT_TRUE(QFile::remove(out + "/index.html"));
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.overview);
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 2; }, 120000));
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Information);
    EXPECT_FALSE(buttons.value(1).contains("Open overview"));
    EXPECT_FALSE(QFileInfo::exists(out + "/index.html"));
    EXPECT_EQ(browser.opened.size(), 1);

    // A failed run's report offers its page too.
    ExportResult failed;
    failed.objects = QStringList{"plain"};
    failed.formats = QStringList{"PNG"};
    failed.outputdir = out;
    failed.failures = ExportFailureList{{"plain", "png", "broken"}};
    failed.log_path = out + "/tesvira.log";
    // This path is what brings the button back. The page itself is not on disk at this point, as
    // checked a few lines above, so the report goes by the result and does not look for the file.
    failed.overview_path = out + "/index.html";
    // Returns once its box has been answered, so no waiting is needed before the checks.
    window->export_finished_handler(failed);
    ASSERT_EQ(answerer.seen.size(), 3);
    EXPECT_EQ(answerer.seen[2].icon, QMessageBox::Critical);
    EXPECT_TRUE(buttons.value(2).contains("Open overview"));
    EXPECT_EQ(browser.opened.size(), 2);

    EXPECT_TRUE(window->close());
    TesviraConfigs saved;
    saved.load_from_file();
    // The box was unchecked before the second run, and that is the state closing must save over
    // the "true" from the file.
    EXPECT_FALSE(saved.get_overview());
}

TEST_F(WindowTest, TheManifestChoiceIsOnUnlessTurnedOffAndChangedObjectsKeepIt)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    // No drawing is named, so each click on export below is refused after the request has been
    // read. That is enough to see what would be passed on, without running Inkscape.
    make_window({"-o", scratch.path(), "-p", "^icon", "--png"});
    QCheckBox *box = widget<QCheckBox>("checkBox_write_manifest");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->toolTip().contains(".tesvira-manifest.json")) << box->toolTip().toStdString();
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.manifest);
    box->setChecked(false);
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.manifest);
    // Changed objects are told by the manifest alone.
    widget<QCheckBox>("checkBox_changed_only")->setChecked(true);
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.manifest);
    // Switched off again before closing, so that no line for it is written and the manifest's line
    // can be the last in the file.
    widget<QCheckBox>("checkBox_changed_only")->setChecked(false);

    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The choice is written when it is off, since on is what a file without the line means. The
    // comparison with the end of the file also fails if another key were written after it.
    EXPECT_TRUE(file.readAll().endsWith("\nwritemanifest = false\n\n"));
    file.close();
    make_window();
    EXPECT_FALSE(widget<QCheckBox>("checkBox_write_manifest")->isChecked());
}

TEST_F(WindowTest, PrintReadyChoicesAreRestoredPassedOnAndSavedOnlyWhenSet)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    // No drawing is named, so the exports below are refused once the request has been filled.
    make_window({"-o", scratch.path(), "-p", "^icon", "--pdf"});
    QCheckBox *pdfx = widget<QCheckBox>("checkBox_pdfx");
    EXPECT_EQ(pdfx->text(), "Print-ready PDF (PDF/X-4)");
    EXPECT_FALSE(pdfx->isChecked());
    // The field shows a length of nothing rather than staying empty; this is also the text that
    // counts as not set when the window closes.
    EXPECT_EQ(widget<QLineEdit>("field_bleed")->text(), "0mm");
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.pdfx);

    pdfx->setChecked(true);
    widget<QLineEdit>("field_output_profile")->setText("/press/coated.icc");
    widget<QLineEdit>("field_bleed")->setText("3mm");
    widget<QCheckBox>("checkBox_crop_marks")->setChecked(true);
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.pdfx);
    EXPECT_EQ(window->request.output_profile, "/press/coated.icc");
    // The request holds points, 72 to an inch of 25.4 mm: 3 mm become 3 * 72 / 25.4, about 8.504.
    // A small tolerance absorbs the rounding of the division.
    EXPECT_NEAR(window->request.bleed, 3 * 72 / 25.4, 1e-9);
    EXPECT_TRUE(window->request.crop_marks);
    // A bleed that is no length reaches the run as one it refuses.
    widget<QLineEdit>("field_bleed")->setText("3 furlongs");
    window->on_btn_export_clicked();
    // A negative number marks a text that could not be read as a length, which no real bleed can
    // be confused with.
    EXPECT_LT(window->request.bleed, 0);
    // Put right before closing, because the text of the field is what gets saved.
    widget<QLineEdit>("field_bleed")->setText("3mm");

    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Four lines in a fixed order at the end of the file. The bleed is saved as it was typed, with
    // its unit, not as the points of the request.
    EXPECT_TRUE(
        file.readAll().endsWith("\npdfx = true\noutputprofile = /press/coated.icc\nbleed = 3mm\ncropmarks = true\n\n"));
    file.close();
    // Built from the file just written; the checkbox pointer taken above belongs to the old
    // window, so the widgets are looked up anew.
    make_window();
    EXPECT_TRUE(widget<QCheckBox>("checkBox_pdfx")->isChecked());
    EXPECT_EQ(widget<QLineEdit>("field_output_profile")->text(), "/press/coated.icc");
    EXPECT_EQ(widget<QLineEdit>("field_bleed")->text(), "3mm");
    EXPECT_TRUE(widget<QCheckBox>("checkBox_crop_marks")->isChecked());

    // Set back, nothing of them is left in the file.
    widget<QCheckBox>("checkBox_pdfx")->setChecked(false);
    widget<QLineEdit>("field_output_profile")->clear();
    widget<QLineEdit>("field_bleed")->setText("0mm");
    widget<QCheckBox>("checkBox_crop_marks")->setChecked(false);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The line break before the key and the " =" after it limit the search to settings lines, so
    // the same word inside a path does not count.
    for (const char *key : {"pdfx", "outputprofile", "bleed", "cropmarks"})
        EXPECT_FALSE(text.contains(QByteArray("\n") + key + " =")) << key << text.toStdString();
}

TEST_F(WindowTest, TheChangedOnlyChoiceIsRestoredPassedOnAndSavedOnlyWhenOn)
{
    // Off where the file has no word on it; the run is refused (no drawing) after the request is read.
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    make_window({"-o", scratch.path(), "-p", "^icon", "--png"});
    QCheckBox *box = widget<QCheckBox>("checkBox_changed_only");
    EXPECT_EQ(box->text(), "Only export changed objects");
    // Only a part of the tip is compared, which leaves the rest of its wording free to change.
    EXPECT_TRUE(box->toolTip().contains("unchanged since the last export")) << box->toolTip().toStdString();
    EXPECT_FALSE(box->isChecked());
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.changed_only);
    box->setChecked(true);
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.changed_only);
    // One box for each click. The second names the missing drawing, so the choice itself was not
    // what stopped the run.
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[1].text, "No SVG specified!");

    // Saved on, restored on; saved off, the file is as it was before the choice existed.
    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The key stands last in the file and is written because it is on; below, switching it off has
    // to remove the line rather than write "false".
    EXPECT_TRUE(file.readAll().endsWith("\nchangedonly = true\n\n"));
    file.close();
    make_window();
    EXPECT_TRUE(widget<QCheckBox>("checkBox_changed_only")->isChecked());
    widget<QCheckBox>("checkBox_changed_only")->setChecked(false);
    EXPECT_TRUE(window->close());
    // The same QFile object is opened again after close(), so this reads what the second window
    // has just written.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("changedonly"));
}

TEST_F(WindowTest, TheVectorCheckIsRestoredPassedOnAndSavedOnlyWhenOn)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    // PDF is chosen, as the check is about vector files. With no drawing named, the run is refused
    // after the request has been read.
    make_window({"-o", scratch.path(), "-p", "^icon", "--pdf"});
    QCheckBox *box = widget<QCheckBox>("checkBox_verify_vectors");
    EXPECT_EQ(box->text(), "Check vector files against their picture");
    EXPECT_TRUE(box->toolTip().contains("compared with the object's picture")) << box->toolTip().toStdString();
    EXPECT_FALSE(box->isChecked());
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.verify_vectors);
    box->setChecked(true);
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.verify_vectors);
    // Two clicks, two refusals: neither state of the box adds a message of its own.
    ASSERT_EQ(answerer.seen.size(), 2);

    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The line must be the last one, so nothing else that is still at its default may be written
    // after it.
    EXPECT_TRUE(file.readAll().endsWith("\nverifyvectors = true\n\n"));
    file.close();
    make_window();
    EXPECT_TRUE(widget<QCheckBox>("checkBox_verify_vectors")->isChecked());
    // Unchecked in the window restored from the file, so the save that follows has a stored "true"
    // to remove.
    widget<QCheckBox>("checkBox_verify_vectors")->setChecked(false);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("verifyvectors"));
}

TEST_F(WindowTest, FontChoicesAreRestoredPassedOnAndSavedOnlyWhenSet)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    make_window({"-o", scratch.path(), "-p", "^icon", "--pdf"});
    QComboBox *fonts = widget<QComboBox>("combo_missing_fonts");
    QCheckBox *paths = widget<QCheckBox>("checkBox_text_to_path");
    EXPECT_EQ(widget<QLabel>("label_missing_fonts")->text(), "Missing fonts");
    EXPECT_EQ(paths->text(), "Text as paths");
    // Fatal, since the test goes on to choose entry 1. Entry 0 lets the run continue, and entry 1
    // makes a missing font a failure, as the requests below show.
    ASSERT_EQ(fonts->count(), 2);
    EXPECT_EQ(fonts->currentIndex(), 0);
    EXPECT_FALSE(paths->isChecked());
    window->on_btn_export_clicked();
    EXPECT_FALSE(window->request.fail_missing_fonts);
    EXPECT_FALSE(window->request.text_to_path);
    fonts->setCurrentIndex(1);
    paths->setChecked(true);
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.fail_missing_fonts);
    EXPECT_TRUE(window->request.text_to_path);
    ASSERT_EQ(answerer.seen.size(), 2);

    // Saved when set, restored; set back, the file no longer has a word on them.
    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Each line is searched for by itself, with its line breaks, so the order of the two keys is
    // left open here.
    EXPECT_TRUE(saved.contains("\nmissingfonts = fail\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\ntexttopath = true\n")) << saved.constData();
    file.close();
    make_window();
    EXPECT_EQ(widget<QComboBox>("combo_missing_fonts")->currentIndex(), 1);
    EXPECT_TRUE(widget<QCheckBox>("checkBox_text_to_path")->isChecked());
    // Back to the values that count as not set; the save must then drop both keys, not store the
    // defaults.
    widget<QComboBox>("combo_missing_fonts")->setCurrentIndex(0);
    widget<QCheckBox>("checkBox_text_to_path")->setChecked(false);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray cleared = file.readAll();
    EXPECT_FALSE(cleared.contains("missingfonts")) << cleared.constData();
    EXPECT_FALSE(cleared.contains("texttopath")) << cleared.constData();
}

TEST_F(WindowTest, PlatformSetsAndOptimisedFilesAreRestoredPassedOnAndSavedOnlyWhenChosen)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    // No format is named, so the sets are the sole thing that could give the later runs something
    // to make.
    make_window({"-o", scratch.path(), "-p", "^icon"});
    const char *const boxes[] = {"checkBox_preset_android", "checkBox_preset_ios", "checkBox_preset_favicon"};
    for (const char *box : boxes)
        EXPECT_FALSE(widget<QCheckBox>(box)->isChecked()) << box;
    EXPECT_FALSE(widget<QCheckBox>("checkBox_optimize")->isChecked());
    window->on_btn_export_clicked();
    // Empty rather than a default set: a platform set is made when it is asked for.
    EXPECT_TRUE(window->request.presets.empty());
    EXPECT_FALSE(window->request.optimize);
    // A set alone is something to export: the refusal is the missing drawing, not a missing format.
    widget<QCheckBox>("checkBox_preset_favicon")->setChecked(true);
    widget<QCheckBox>("checkBox_preset_android")->setChecked(true);
    widget<QCheckBox>("checkBox_optimize")->setChecked(true);
    window->on_btn_export_clicked();
    // The favicon box was checked first, yet Android comes first in the request. The order is
    // fixed by the window and does not depend on the order of the clicks.
    EXPECT_EQ(window->request.presets, (std::vector<Preset>{Preset::Android, Preset::Favicon}));
    EXPECT_TRUE(window->request.optimize);
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[1].text, "No SVG specified!");
    // The programs are checked first: without optipng the optimised files cannot be made.
    hide_tools();
    // The paths of Inkscape and Ghostscript come from the settings and still work, so the program
    // that cannot be found is optipng. PATH stays hidden until TearDown; the windows made below
    // start with it.
    window->on_btn_export_clicked();
    ASSERT_EQ(answerer.seen.size(), 3);
    EXPECT_TRUE(answerer.seen[2].text.contains("Please install the package optipng"))
        << answerer.seen[2].text.toStdString();

    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The sets are stored as one list separated by commas, in the same order as in the request,
    // followed by the optimising choice.
    EXPECT_TRUE(file.readAll().endsWith("\npresets = android,favicon\noptimize = true\n\n"));
    file.close();

    // Restored as saved; sets named on the window's command line take their place.
    const struct {
        QStringList arguments;
        QList<bool> checked;  // android, ios, favicon, optimised
    } starts[] = {
        {{}, {true, false, true, true}},
        {{"--preset", "ios"}, {false, true, false, true}},
    };
    // These windows are replaced without being closed, so both starts read the same saved file.
    // "--preset ios" replaces the stored list as a whole, which unchecks android and favicon,
    // while the optimising choice has no argument here and stays as saved.
    for (const auto &start : starts) {
        make_window(start.arguments);
        QList<bool> checked;
        for (const char *box : boxes)
            checked << widget<QCheckBox>(box)->isChecked();
        checked << widget<QCheckBox>("checkBox_optimize")->isChecked();
        EXPECT_EQ(checked, start.checked) << start.arguments.join(' ').toStdString();
    }

    // Cleared, the file is as it was before the choices existed.
    for (const char *box : boxes)
        widget<QCheckBox>(box)->setChecked(false);
    widget<QCheckBox>("checkBox_optimize")->setChecked(false);
    // Closes the window of the last start, the one that was given "--preset ios", after its boxes
    // have been cleared.
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("presets")) << text.toStdString();
    EXPECT_FALSE(text.contains("optimize")) << text.toStdString();
}

TEST_F(WindowTest, ReportsSayWhatAnIncrementalRunLeftAlone)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    make_window({"-o", scratch.path(), "-p", "^icon"});
    const QString out = scratch.path();
    // Makes made-up paths in the output folder: files(2) gives PNG/old1.png and PNG/old2.png. The
    // files need not exist, because the report is built from the result alone.
    const auto files = [&out](int count) {
        QStringList paths;
        for (int i = 1; i <= count; ++i)
            paths << out + QStringLiteral("/PNG/old%1.png").arg(i);
        return paths;
    };
    QStringList seven = files(7);
    seven[0] = out + "/PNG/100%2.png";  // a name a second arg() would take for a place-holder
    // The plain success report, which most cases extend. The seconds are expected with two
    // decimals, so a result of 2 reads "2.00s".
    const QString done = "3 objects with pattern ^icon was successfully exported as PNG in " + out + " in 2.00s";
    // The counts come from the result below: one failure, and three expected outputs.
    const QString failed_head =
        "Problem occured when exporting these object with id: icon3.\nFailed Jobs: 1\n"
        "Total Process: 3\nSee tesvira.log in your output directory for details";
    struct Case {
        const char *name;
        QStringList skipped;
        QStringList stale;
        QString manifest_warning;
        QStringList warnings;
        bool fails;
        bool cancelled;
        QMessageBox::Icon icon;
        QString text;
        // Has a default so that the rows which do not concern the cache can leave it out.
        QStringList from_cache = {};
    };
    const auto information = QMessageBox::Information;
    // One and several are worded differently ("its files", "their files"), hence two texts instead
    // of a number put into one.
    const QString skipped_one = "\n\n1 object was skipped: its files were up to date.";
    const QString skipped_two = "\n\n2 objects were skipped: their files were up to date.";
    // clang-format off
    const Case cases[] = {
        {"one object skipped", {"icon1"}, {}, {}, {}, false, false, information, done + skipped_one},
        {"two skipped, one stale file, selection warning last", {"icon1", "icon2"}, files(1), {},
         {"2 objects are hidden"}, false, false, information,
         done + skipped_two + "\n\n1 file of an object no longer exported was kept: PNG/old1.png."
                              "\n\nWarning: 2 objects are hidden"},
        {"seven stale files, five named", {}, seven, {}, {}, false, false, information,
         done + "\n\n7 files of objects no longer exported were kept: PNG/100%2.png, PNG/old2.png, "
                "PNG/old3.png, PNG/old4.png, PNG/old5.png and 2 more."},
        {"manifest not used", {}, {}, "the manifest is not used (it is damaged): every file is made again", {},
         false, false, information,
         done + "\n\nWarning: the manifest is not used (it is damaged): every file is made again"},
        {"a failed run says it too", {"icon1", "icon2"}, {}, {}, {}, true, false, QMessageBox::Critical,
         failed_head + skipped_two},
        {"a cancelled run says it too", {"icon1"}, {}, {}, {}, false, true, information,
         "The export was cancelled: 0 files were made in " + out + "." + skipped_one},
        {"files from the cache", {}, {}, {}, {}, false, false, information,
         done + "\n\n2 files were taken from the cache, not rendered.", files(2)},
        {"one file from the cache", {}, {}, {}, {}, false, false, information,
         done + "\n\n1 file was taken from the cache, not rendered.", files(1)},
    };
    // clang-format on
    for (const Case &c : cases) {
        // A new result for each case, so nothing carries over. The three objects include the
        // skipped ones, which is why the success text says 3 whatever was skipped.
        ExportResult result;
        result.objects = QStringList{"icon1", "icon2", "icon3"};
        result.formats = QStringList{"PNG"};
        result.outputdir = out;
        result.seconds = 2;
        result.expected_outputs = 3;
        result.skipped = c.skipped;
        // One kept file for each skipped object; the reports are expected to count the objects,
        // not these files.
        result.kept = files(c.skipped.size());
        result.stale = c.stale;
        result.manifest_warning = c.manifest_warning;
        result.cancelled = c.cancelled;
        // A run counts as failed through its list of failures, and this is the case that turns the
        // box into an error.
        if (c.fails) {
            result.failures = ExportFailureList{{"icon3", "png", "broken"}};
            result.log_path = out + "/tesvira.log";
        }
        result.warnings = c.warnings;
        result.from_cache = c.from_cache;
        ModalAnswerer answerer;
        // The same window takes the results one after another. The box is answered before the call
        // returns, so the text can be compared at once.
        window->export_finished_handler(result);
        ASSERT_EQ(answerer.seen.size(), 1) << c.name;
        EXPECT_EQ(answerer.seen[0].icon, c.icon) << c.name;
        // The whole text is compared, which also fixes the order of the parts: the outcome,
        // skipped objects, stale files and last the warnings. For seven stale files five are named
        // and the rest counted, 7 - 5 = 2 more.
        EXPECT_EQ(answerer.seen[0].text, c.text) << c.name;
    }
}

TEST_F(WindowTest, RunsWithTheBoxCheckedRemakeOnlyWhatChangedAndSaySo)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    const QString drawing = scratch.filePath(QStringLiteral("icons.svg"));
    QByteArray svg = filechecks::read_file(QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg"));
    // Makes sure that the colour exchanged later is in the drawing. replace() does nothing when it
    // finds no match, and the second run would then have no change to react to.
    ASSERT_TRUE(svg.contains("fill=\"#1e40c8\""));
    // QFile::copy() refuses to overwrite, so a file of that name has to be gone first.
    QFile::remove(drawing);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg"), drawing));
    const QString out = scratch.filePath(QStringLiteral("out"));
    ModalAnswerer answerer;
    // With archives: the folder an earlier export left is no reason to ask before zipping into it.
    make_window({drawing, "-p", "^(star|arrow)$", "--png", "--with-zip", "-o", out});
    widget<QCheckBox>("checkBox_changed_only")->setChecked(true);
    const auto picture = [&out](const char *name) { return out + "/PNG/" + name + ".png"; };
    // Inode and modification time in nanoseconds together tell whether a file was left alone.
    // Writing into it changes the time, and putting a new file in its place changes the inode, so
    // either way of remaking it shows, even if the content is the same.
    const auto identity = [](const QString &path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return std::make_pair(info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    };

    window->on_btn_export_clicked();
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 1; }, 120000));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    // The output folder is new, so there is no manifest to compare with and both objects have to
    // be made although the box is checked.
    EXPECT_FALSE(answerer.seen[0].text.contains("skipped")) << answerer.seen[0].text.toStdString();
    const auto star_before = identity(picture("star"));
    const auto star_archive = identity(out + "/ZIP/star.zip");

    // The arrow turns red; the star is as it was.
    {
        QFile file(drawing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Changes svg itself as well as the file. The drawing is overwritten at the same path, so
        // the run compares the same drawing in a new state.
        file.write(svg.replace("fill=\"#1e40c8\"", "fill=\"#ff0000\""));
    }
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.changed_only);
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 2; }, 120000));
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Information);
    // The count covers the objects selected, including the star that was skipped; the skipping is
    // told in a sentence of its own.
    EXPECT_TRUE(answerer.seen[1].text.startsWith("2 objects with pattern ^(star|arrow)$ was successfully exported"))
        << answerer.seen[1].text.toStdString();
    EXPECT_TRUE(answerer.seen[1].text.contains("\n\n1 object was skipped: its files were up to date."))
        << answerer.seen[1].text.toStdString();
    // The star's picture and archive must be the very files of the first run, not equal copies.
    EXPECT_EQ(identity(picture("star")), star_before);
    EXPECT_EQ(identity(out + "/ZIP/star.zip"), star_archive);
    EXPECT_EQ(filechecks::zip_members(out + "/ZIP/arrow.zip").size(), 1);
    const QImage star(picture("star"));
    const QImage arrow(picture("arrow"));
    EXPECT_EQ(star.size(), QSize(40, 20));
    EXPECT_EQ(arrow.size(), QSize(40, 20));
    // Pixel (20, 10) is the middle of the 40 by 20 picture. The colour may be off by 2 in each
    // channel, as rendering need not hit it exactly.
    EXPECT_TRUE(filechecks::close_to(star.pixelColor(20, 10), 0xe5, 0x39, 0x35, 2))
        << star.pixelColor(20, 10).name().toStdString();
    EXPECT_TRUE(filechecks::close_to(arrow.pixelColor(20, 10), 255, 0, 0, 2))
        << arrow.pixelColor(20, 10).name().toStdString();

    // The arrow no longer selected: its files are named as kept, and stay.
    widget<QLineEdit>("field_pattern")->setText("^star$");
    window->on_btn_export_clicked();
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 3; }, 120000));
    // The arrow has two files, its picture and its archive. Both are named with paths relative to
    // the output folder, and nothing may follow them in the report.
    EXPECT_TRUE(
        answerer.seen[2].text.endsWith("\n\n1 object was skipped: its files were up to date."
                                       "\n\n2 files of objects no longer exported were kept: PNG/arrow.png, "
                                       "ZIP/arrow.zip."))
        << answerer.seen[2].text.toStdString();
    EXPECT_EQ(QImage(picture("arrow")).size(), QSize(40, 20));

    // A damaged manifest is not used: the report says so and nothing is skipped.
    {
        QFile manifest(out + "/.tesvira-manifest.json");
        ASSERT_TRUE(manifest.exists());
        // Emptied and filled with text that is not valid JSON. The file has to exist beforehand,
        // or this would merely test a missing manifest.
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write("{ not json");
    }
    window->on_btn_export_clicked();
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 4; }, 120000));
    EXPECT_EQ(answerer.seen[3].icon, QMessageBox::Information);
    EXPECT_FALSE(answerer.seen[3].text.contains("skipped")) << answerer.seen[3].text.toStdString();
    EXPECT_TRUE(
        answerer.seen[3].text.contains("\n\nWarning: the manifest " + out + "/.tesvira-manifest.json is not used"))
        << answerer.seen[3].text.toStdString();
    // The star has not changed, but without a usable manifest this cannot be known, so its file
    // must have been made again.
    EXPECT_NE(identity(picture("star")), star_before);
    EXPECT_EQ(QImage(picture("star")).size(), QSize(40, 20));
}

// The programs this test started that still run, by name.
QStringList own_children_named(const QString &name)
{
    // Reads /proc/<pid>/stat, whose start looks like "4242 (inkscape) S 100": the number, the name
    // in brackets, the state and the parent's number. A process counts if its parent is this test
    // program and its name contains the text asked for.
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = filechecks::read_file(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name may itself contain spaces and brackets, so it reaches from the first opening to
        // the last closing bracket; splitting the whole line at spaces could shift the fields.
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        // Skips the bracket and the space after it, so fields[0] is the state and fields[1] the
        // parent's number.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A process in state Z has ended and merely waits to be collected by its parent, so it
        // does not count as running.
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == ::getpid()
            && QString::fromUtf8(stat.mid(open + 1, close - open - 1)).contains(name))
            found << pid;
    }
    return found;
}

TEST_F(WindowTest, KeepExportingOnSaveRemakesWhatEachSaveChangedUntilTheWindowCloses)
{
    // A temporary folder of the test's own, so whatever the window and its programs put there can
    // be counted without other programs' files getting in between.
    QTemporaryDir temp_root;
    const QByteArray saved_tmpdir = qgetenv("TMPDIR");
    // Set before the window is made, because the programs it starts inherit the environment of
    // that moment.
    qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
    // Hidden entries are included, so a leftover whose name starts with a dot is seen too.
    const auto temp_entries = [&temp_root] {
        return QDir(temp_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    const QString drawing = scratch.filePath(QStringLiteral("icons.svg"));
    QByteArray svg = filechecks::read_file(QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg"));
    ASSERT_TRUE(svg.contains("fill=\"#1e40c8\""));
    // Overwrites the drawing in place, as a save from an editor may do. The file is closed when
    // the lambda returns, so its content is complete by then.
    const auto save = [&drawing](const QByteArray &bytes) {
        QFile file(drawing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    save(svg);
    const QString out = scratch.filePath(QStringLiteral("out"));
    ModalAnswerer answerer;
    make_window({drawing, "-p", "^(star|arrow)$", "--png", "-o", out});
    window->show();
    QCheckBox *box = widget<QCheckBox>("checkBox_keep_exporting");
    QLabel *line = widget<QLabel>("label_keep_exporting");
    EXPECT_EQ(box->text(), "Keep exporting on save");
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    // Checking the box does not start anything yet; the watching begins with an export, which
    // supplies the drawing and the choices to repeat.
    EXPECT_EQ(line->text(), "Starts with the next export");

    window->on_btn_export_clicked();
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return answerer.seen.size() == 1; }, 120000));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(line->text(), "Watching icons.svg: each save exports what changed");
    // Reads the picture from disk at each call, so it reflects the latest round.
    const auto arrow_colour = [&out] { return QImage(out + "/PNG/arrow.png").pixelColor(20, 10); };
    const auto star_stamp = [&out] { return QFileInfo(out + "/PNG/star.png").lastModified(); };
    // Taken after the first export. The later rounds must leave this time unchanged, as the star
    // is the same in each saved drawing.
    const QDateTime star_first = star_stamp();

    // Two saves, two rounds: each makes the arrow again and leaves the star; the line says so.
    const char *colours[] = {"#ff0000", "#00ff00"};
    for (const char *colour : colours) {
        SCOPED_TRACE(colour);
        // Cleared before saving, or in the second round the "Saved at" line of the first would end
        // the wait at once.
        line->clear();
        // Works on a copy of the original drawing. If svg itself were changed, the second colour
        // would no longer find the blue it replaces.
        save(QByteArray(svg).replace("fill=\"#1e40c8\"", QByteArray("fill=\"") + colour + "\""));
        ASSERT_TRUE(ModalAnswerer::wait_until([&] { return line->text().startsWith("Saved at "); }, 120000))
            << line->text().toStdString();
        // Of the two selected objects the arrow is made again and the star is found up to date.
        EXPECT_TRUE(line->text().contains(": 1 file made, 1 up to date in ")) << line->text().toStdString();
        const QColor wanted{QLatin1String(colour)};
        EXPECT_TRUE(filechecks::close_to(arrow_colour(), wanted.red(), wanted.green(), wanted.blue(), 2))
            << arrow_colour().name().toStdString();
        EXPECT_EQ(star_stamp(), star_first);
    }
    // The one box is the report of the export started by hand; the rounds after it speak through
    // the line alone, so the user is not interrupted at each save.
    EXPECT_EQ(answerer.seen.size(), 1) << "a round showed a message box";
    // Between saves a shell waits loaded, with its temporary folder.
    EXPECT_TRUE(ModalAnswerer::wait_until([] { return own_children_named("inkscape").size() == 1; }, 10000));
    EXPECT_EQ(temp_entries().size(), 1);

    // Closed: no program and no temporary folder is left; the choice is kept.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(ModalAnswerer::wait_until([] { return own_children_named("inkscape").isEmpty(); }, 5000))
        << own_children_named("inkscape").join(' ').toStdString();
    // The folder of the waiting program has to be gone as well. It is looked at after the program
    // has ended, since it may be in use until then.
    EXPECT_EQ(temp_entries(), QStringList());
    QFile settings(TesviraConfigs::config_file());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().endsWith("\nkeepexporting = true\n\n"));
    settings.close();
    // Destroyed before the next one is built. make_window() alone would have the two exist side by
    // side for a moment.
    window.reset();
    make_window();
    EXPECT_TRUE(widget<QCheckBox>("checkBox_keep_exporting")->isChecked());
    // Unchecked, it is left out of the file, which reads as before the choice existed.
    widget<QCheckBox>("checkBox_keep_exporting")->setChecked(false);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("keepexporting"));
    qputenv("TMPDIR", saved_tmpdir);
}

TEST_F(WindowTest, ClosingStillClosesWhenTheSettingsCannotBeWritten)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    make_window();
    window->show();
    // A folder where the settings file should be makes the write fail.
    ASSERT_TRUE(QFile::remove(TesviraConfigs::config_file()));
    ASSERT_TRUE(QDir().mkpath(TesviraConfigs::config_file()));
    // Created after the window is up, so the single box counted below is the one about the failed
    // save.
    ModalAnswerer answerer;
    // Refusing to close would trap the user in the window for as long as the file cannot be
    // written.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    // The message names the file, which is what the user needs to find the obstacle.
    EXPECT_TRUE(answerer.seen[0].text.contains(TesviraConfigs::config_file()));
    QDir(TesviraConfigs::config_file()).removeRecursively();
}

TEST_F(WindowTest, CompletionGivesTheWindowBackEvenWhenTheRunEndedShortOfItsCount)
{
    // A run whose count fell short without a failure record would otherwise leave the dialog open
    // and the window disabled for good.
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    make_window({"-o", scratch.path(), "-p", "^icon"});
    window->show();
    // The report takes the pattern from the options. No export was started here that would have
    // read it from the field, so it is set by hand.
    window->options.pattern = QStringLiteral("^icon");
    // Stands in for the dialog of a running export, with 1 of 5 outputs reported. The result given
    // below brings no further progress, so the dialog does not reach its count.
    window->ourprogressbar = new ProgressDialog(window.get());
    window->ourprogressbar->initialize_dialog(5);
    window->ourprogressbar->show();
    window->ourprogressbar->update_export_progression(
        ExportProgress{1, 5, QStringLiteral("icon1.pdf"), ExportProgress::Outcome::Made});
    // While the dialog is up the window's content is disabled. Checked first, since the later
    // check that it is enabled would otherwise prove nothing.
    ASSERT_FALSE(widget<QWidget>("centralwidget")->isEnabled());

    ModalAnswerer answerer;
    ExportResult result;
    result.objects = QStringList{"icon1", "icon2"};
    result.formats = QStringList{"PDF", "BOOKLET"};
    result.outputdir = scratch.path();
    result.seconds = 1.25;
    result.expected_outputs = 5;
    // Has to close the dialog and enable the window by itself, because the count stands at 1 of 5
    // and will not complete.
    window->export_finished_handler(result);
    // The pointer is read after the run has been finished, so the handler may hide the dialog but
    // not delete it at once.
    EXPECT_FALSE(window->ourprogressbar->isVisible());
    EXPECT_TRUE(widget<QWidget>("centralwidget")->isEnabled());
    ASSERT_EQ(answerer.seen.size(), 1);
    // Without a failure in the result the run is reported as a success, although the dialog had
    // seen one output out of five.
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[0].text, "2 objects with pattern ^icon was successfully exported as PDF, BOOKLET in "
                                         + scratch.path() + " in 1.25s");
}

TEST_F(WindowTest, TheCacheFolderIsRestoredPassedOnAndSavedOnlyWhenSet)
{
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"));
    ModalAnswerer answerer;
    make_window({"-o", scratch.path(), "-p", "^icon", "--png"});
    QLineEdit *field = widget<QLineEdit>("field_cache_folder");
    EXPECT_EQ(widget<QLabel>("label_cache_folder")->text(), "Cache folder");
    EXPECT_EQ(widget<QPushButton>("btn_browse_cache_folder")->text(), "Browse");
    EXPECT_TRUE(field->text().isEmpty());
    window->on_btn_export_clicked();
    EXPECT_TRUE(window->request.cache_dir.isEmpty());
    const QString cache = scratch.path() + "/shared cache";
    // The spaces around the path are dropped, while the one inside "shared cache" belongs to the
    // name and has to stay.
    field->setText(" " + cache + " ");
    window->on_btn_export_clicked();
    EXPECT_EQ(window->request.cache_dir, cache);

    EXPECT_TRUE(window->close());
    QFile file(TesviraConfigs::config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Saved without the surrounding spaces too, and compared as UTF-8 bytes, since the file is
    // read raw.
    EXPECT_TRUE(file.readAll().endsWith("\ncachefolder = " + cache.toUtf8() + "\n\n"));
    file.close();
    make_window();
    EXPECT_EQ(widget<QLineEdit>("field_cache_folder")->text(), cache);
    // Emptied, it is not written: the file is as it was before the field existed.
    widget<QLineEdit>("field_cache_folder")->clear();
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("cachefolder"));
}

}  // namespace

// Stands after the unnamed namespace but can still use its fixture, because names in such a
// namespace are visible throughout the file that holds it.
TEST_F(WindowTest, ThePreviewFollowsTheTypedPatternAndDrawing)
{
    const QString labelled = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/labelled.svg");
    make_window({labelled, "-p", "^(star|arrow)$"});
    QLabel *line = widget<QLabel>("label_match_count");
    QListWidget *list = widget<QListWidget>("list_matches");
    // Waits up to 20 seconds for the line to start with the given text. The preview follows some
    // time after the typing, so reading the label straight away would find the old line.
    const auto shows = [line](const QString &start) {
        return ModalAnswerer::wait_until([&] { return line->text().startsWith(start); }, 20000);
    };
    // The command line's pattern is looked at once the window is up.
    ASSERT_TRUE(shows("2 objects match")) << line->text().toStdString();
    // Fatal, because item() gives a null pointer for a row that does not exist. The entries are
    // expected as the object's id, a dash and its label.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("star  \u2014  Star icon"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("arrow  \u2014  left/right"));

    struct Step {
        const char *field;
        QString text;
        QString shown;  // the line's start
        int listed;
    };
    // The last two steps touch the drawing alone: the pattern "." stays in its field, so naming
    // the drawing again brings back the same 7 objects. An invalid pattern and a missing drawing
    // both have to empty the list, not leave the matches of the step before.
    const Step steps[] = {
        // Each line differs from the one before, so a line still showing cannot pass for the next.
        {"field_pattern", "^plain$", "1 object matches", 1},
        {"field_pattern", "^twin", "2 objects match", 2},
        {"field_pattern", "^nothing$", "No object matches", 0},
        {"field_pattern", "twin(", "The pattern is not valid: ", 0},
        {"field_pattern", ".", "7 objects match", 7},
        {"field_svginput", scratch.filePath("none.svg"), "No drawing of that name", 0},
        {"field_svginput", labelled, "7 objects match", 7},
    };
    for (const Step &step : steps) {
        // Typed a character at a time, as a user does: only the resting text is looked at.
        QLineEdit *field = widget<QLineEdit>(step.field);
        // Emptying the field is a change as well, and so is each character that follows. "twin("
        // passes through "t" to "twin", which are valid patterns, before it ends as an invalid
        // one.
        field->clear();
        for (const QChar c : step.text)
            field->setText(field->text() + c);
        // Not fatal, so one failing step still lets the others run and report.
        EXPECT_TRUE(shows(step.shown)) << step.field << " " << step.text.toStdString() << ": "
                                       << line->text().toStdString();
        // Read after the line has changed, so the list is expected to be up to date by the time
        // the line shows its count.
        EXPECT_EQ(list->count(), step.listed) << step.text.toStdString();
    }
}
