// Whole export runs driven through the window as a user would: fields pre-filled from a command
// line, the export button clicked, every box answered, and the files checked on disk. Real Inkscape
// and Ghostscript; small wrapper scripts around Inkscape only to provoke a failure or slow a run.
#include "engine/settings/tesviraconfigs.h"
#include "support/filechecks.h"
#include "support/modalanswerer.h"
#include "support/widgets.h"
#include "window/progressdialog.h"
#include "window/tesvirawindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using filechecks::pdf_pages;
using filechecks::read_file;

const QString icons_svg = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
// The anchors matter: without "$", "icon1" would also match the start of "icon10". The text is
// used again as it stands in the success message and in the booklet's file name.
const QString three_icons = QStringLiteral("^icon(1|2|10)$");
const QStringList three_ids{"icon1", "icon2", "icon10"};

// Components of the first frame header of a JPEG file: 3 for RGB, 4 for CMYK; 0 when none is found.
int jpeg_components(const QString &path)
{
    const QByteArray data = read_file(path);
    // Starts behind the two bytes that open a JPEG and looks for a frame marker (FF C0, C1 or C2).
    // After the marker come two bytes of length, one of precision, two of height and two of width,
    // so the number of components is at offset 9. The bound keeps that byte inside the data; empty
    // data never enters the loop and gives 0.
    for (int i = 2; i + 9 < data.size(); ++i) {
        const auto marker = static_cast<unsigned char>(data[i + 1]);
        // The casts are needed because char may be signed: a byte of 0xFF would then read as -1
        // and never equal 0xFF.
        if (static_cast<unsigned char>(data[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2))
            return static_cast<unsigned char>(data[i + 9]);
    }
    return 0;
}

// The defaults describe a file that could not be read, so a failed read shows up as ok == false
// with no size.
struct WebpInfo {
    bool ok = false;
    int width = 0, height = 0;
    bool alpha = false;
};

WebpInfo webp_info(const QString &path)
{
    const QByteArray data = read_file(path);
    WebPBitstreamFeatures features;
    WebpInfo info;
    // Only the header is examined here, not the picture. The features are copied only on success;
    // otherwise the caller gets the defaults.
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(data.constData()), data.size(), &features) == VP8_STATUS_OK) {
        info = {true, features.width, features.height, features.has_alpha != 0};
    }
    return info;
}

// Returns the sorted names, with " (stored)" added to an entry that is not deflated. Comparing
// with plain names thus checks the compression as well. An archive that cannot be opened gives one
// odd name, which makes the comparison fail with a readable text.
QStringList zip_members(const QString &path)
{
    QStringList names;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {QStringLiteral("<cannot open>")};
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) == 0)
            names << QString::fromUtf8(stat.name) + (stat.comp_method == ZIP_CM_DEFLATE ? "" : " (stored)");
    }
    // Releases the archive without writing anything back, which is all that a read-only look
    // needs.
    zip_discard(archive);
    names.sort();
    return names;
}

// Looks at one level only and includes hidden names, so the manifest, whose name starts with a
// dot, is part of what the tests compare. A folder that does not exist gives an empty list.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// Each test gets its own settings, temporary, output and scratch folders, and reaches the window
// through its named widgets. The usual order is write_settings() where the defaults do not fit,
// then make_window(), then a ModalAnswerer, and only then the click on export, because a box that
// opens must find someone to answer it.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_home.isValid() && temp_root.isValid() && output.isValid() && scratch.isValid());
        saved_config_home = qgetenv("XDG_CONFIG_HOME");
        saved_tmpdir = qgetenv("TMPDIR");
        // The environment is changed before write_settings() runs below, because that asks
        // TesviraConfigs where the settings file belongs.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
        // A private system temporary folder shows exactly which temporary folders a run leaves.
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
        // One test closes the window. Without this, Qt would take the closing of the last window
        // as a request to quit the application that the other tests still share.
        QApplication::setQuitOnLastWindowClosed(false);
        write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/usr/bin/gs"), 4);
    }

    void TearDown() override
    {
        // The window is destroyed while the private folders are still in the environment, so its
        // destructor works under the same conditions as the test did.
        window.reset();
        qputenv("XDG_CONFIG_HOME", saved_config_home);
        qputenv("TMPDIR", saved_tmpdir);
    }

    // Replaces the whole settings file. Tests call it before make_window(), so that the window is
    // built with these values in place. A failed ASSERT in here leaves only this helper, not the
    // test that called it.
    void write_settings(const QString &inkscape, const QString &ghostscript, int threads)
    {
        QFile file(TesviraConfigs::config_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Declared after the file and so destroyed before it: the stream flushes its text while
        // the file is still open.
        QTextStream out(&file);
        out << "[Tesvira]\nversion = 1.1.0.0\n\n[Settings]\ninkscapepath = " << inkscape
            << "\nghostscriptpath = " << ghostscript << "\nthreads = " << threads
            << "\n\n[Exports]\nlastoutputdir = \ndpi = 96\nquality = 98\n\n";
    }

    // Building the window must not open a box; the local answerer would record one. It is gone
    // when the function returns, so the test's own answerer starts with nothing seen. A second
    // call builds the new window first and then destroys the old one.
    void make_window(const QStringList &arguments)
    {
        ModalAnswerer quiet;
        window = std::make_unique<TesviraWindow>(arguments);
        ASSERT_TRUE(quiet.seen.isEmpty());
        window->show();
    }

    QStringList arguments(const QString &pattern, const QStringList &flags) const
    {
        return QStringList{icons_svg, "-o", output.path(), "-p", pattern} + flags;
    }

    // Inkscape behind a shell script: `body` runs first, then the real program takes over.
    QString inkscape_wrapper(const QByteArray &body)
    {
        // The path is fixed, so a second call in the same test replaces the first wrapper. An
        // "exit" in the body ends the script before the real program is reached, which is how
        // tests provoke a failure.
        const QString path = scratch.filePath(QStringLiteral("inkscape-wrapper"));
        QFile file(path);
        // An ASSERT cannot be used here because it returns without a value, and this function has
        // one to return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\nexec /usr/bin/inkscape \"$@\"\n");
        // The script has to be closed before it is run: Linux refuses to execute a file that is
        // still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    bool run_ended() const { return !window->is_exporting(); }

    // Clicks the export button and waits until the run has ended and `boxes` messages were answered.
    void export_and_wait(ModalAnswerer &answerer, int boxes = 1)
    {
        widget<QToolButton>("btn_export")->click();
        // All three conditions are needed: the run can be over before its report was answered, and
        // an answered box can still be open. The limit is five minutes. A box from a refused start
        // would satisfy the wait too, and a timeout leaves only this helper, so callers check the
        // number and content of the boxes themselves.
        ASSERT_TRUE(ModalAnswerer::wait_until(
            [&] { return run_ended() && answerer.seen.size() >= boxes && !QApplication::activeModalWidget(); },
            300000));
    }

    QStringList temporary_folders() const
    {
        return QDir(temp_root.path()).entryList({"TESVIRA_TEMP_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString out(const QString &relative) const { return output.filePath(relative); }

    void expect_success_message(const SeenBox &box, int count, const QString &pattern, const QString &formats)
    {
        // The duration differs from run to run, so the text is checked in two parts: a fixed
        // beginning, then a remainder that must be a time with two decimals and nothing more.
        // "3.27s" passes, "3.2s" does not.
        EXPECT_EQ(box.icon, QMessageBox::Information);
        const QString prefix = QStringLiteral("%1 objects with pattern %2 was successfully exported as %3 in %4 in ")
                                   .arg(QString::number(count), pattern, formats, output.path());
        EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d+\\.\\d\\ds$")).match(box.text.mid(prefix.size())).hasMatch())
            << box.text.toStdString();
    }

    // Meant for use after a run that did start: until then there is no progress dialog and the
    // pointer is null. The dialog is kept after the run and only hidden.
    void expect_window_idle()
    {
        ASSERT_NE(window->ourprogressbar, nullptr);
        EXPECT_FALSE(window->ourprogressbar->isVisible());
        EXPECT_TRUE(widget<QWidget>("centralwidget")->isEnabled());
        EXPECT_TRUE(temporary_folders().isEmpty()) << temporary_folders().join(' ').toStdString();
    }

    // The folders delete themselves with the fixture. config_home and temp_root are what the
    // environment points to, output receives the export, and scratch holds the wrapper script, so
    // that it never appears among the exported files.
    QTemporaryDir config_home, temp_root, output, scratch;
    QByteArray saved_config_home, saved_tmpdir;
    template <typename Widget>
    Widget *widget(const char *name) const
    {
        return named_child<Widget>(window.get(), name);
    }

    // Declared after the folders, so that it would be destroyed before them even if TearDown() had
    // not already done it.
    std::unique_ptr<TesviraWindow> window;
};

TEST_F(ExportTest, EveryFormatInRgbWritesEachObjectAndReportsSuccess)
{
    make_window(arguments(three_icons, {"--png", "--jpg", "--webp", "--pdf", "--eps", "--svg", "--booklet"}));
    ModalAnswerer answerer;
    export_and_wait(answerer);

    ASSERT_EQ(answerer.seen.size(), 1);
    // The formats are named in the program's own order, not in that of the flags above.
    expect_success_message(answerer.seen[0], 3, three_icons, "SVG, PDF, PNG, EPS, WEBP, JPG, BOOKLET");
    expect_window_idle();
    // The listing is exact, so a log, a CMYK folder or a leftover file in the output folder would
    // fail here.
    EXPECT_EQ(entries(output.path()),
              QStringList({".tesvira-manifest.json", "BOOKLET", "EPS", "JPG", "PDF", "PNG", "SVG", "WEBP"}));

    for (const QString &id : three_ids) {
        EXPECT_EQ(QImage(out("PNG/" + id + ".png")).size(), QSize(64, 64)) << id.toStdString();
        const QImage jpg(out("JPG/" + id + ".jpg"));
        EXPECT_EQ(jpg.size(), QSize(64, 64)) << id.toStdString();
        EXPECT_EQ(jpeg_components(out("JPG/" + id + ".jpg")), 3) << id.toStdString();
        const WebpInfo webp = webp_info(out("WEBP/" + id + ".webp"));
        EXPECT_TRUE(webp.ok && webp.width == 64 && webp.height == 64 && webp.alpha) << id.toStdString();
        EXPECT_EQ(pdf_pages(out("PDF/" + id + ".pdf")), 1) << id.toStdString();
        const QByteArray eps = read_file(out("EPS/" + id + ".eps"));
        EXPECT_TRUE(eps.startsWith("%!PS-Adobe") && eps.contains("%%BoundingBox")) << id.toStdString();
        const QByteArray svg = read_file(out("SVG/" + id + ".svg"));
        EXPECT_TRUE(svg.contains("<svg") && svg.contains("id=\"" + id.toUtf8() + "\"")) << id.toStdString();
        EXPECT_FALSE(svg.contains("sodipodi:namedview")) << "plain SVG expected for " << id.toStdString();
    }
    // One page for each object, in a file named after the pattern itself, with its "^", "|" and
    // "$" kept.
    EXPECT_EQ(pdf_pages(out("BOOKLET/" + three_icons + "-booklet.pdf")), 3);
    EXPECT_FALSE(QFileInfo::exists(out("tesvira.log")));
}

TEST_F(ExportTest, EveryFormatInCmykWithBookletAndZipUsesTheCmykFolders)
{
    make_window(arguments(three_icons, {"--png", "--jpg", "--webp", "--pdf", "--eps", "--svg", "--booklet",
                                        "--with-zip", "--colorspace", "cmyk"}));
    ModalAnswerer answerer;
    export_and_wait(answerer);

    // A single box, although ZIP is chosen: the output folder is still empty, so the question
    // about a folder that is not empty does not come up.
    ASSERT_EQ(answerer.seen.size(), 1);
    expect_success_message(answerer.seen[0], 3, three_icons, "SVG, PDF, PNG, EPS, WEBP, JPG, BOOKLET, ZIP");
    expect_window_idle();
    // No PDF, JPG, EPS or BOOKLET folder in CMYK: only their CMYK twins.
    EXPECT_EQ(entries(output.path()), QStringList({".tesvira-manifest.json", "BOOKLET-CMYK", "EPS-CMYK", "JPG-CMYK",
                                                   "PDF-CMYK", "PNG", "SVG", "WEBP", "ZIP"}));

    // The expected archives also show two rules. The one for icon1 holds nothing of icon10, so a
    // name that merely begins with the id is not enough. No name carries " (stored)", so the
    // entries are compressed.
    for (const QString &id : three_ids) {
        EXPECT_EQ(jpeg_components(out("JPG-CMYK/" + id + "-CMYK.jpg")), 4) << id.toStdString();
        EXPECT_EQ(pdf_pages(out("PDF-CMYK/" + id + "-CMYK.pdf")), 1) << id.toStdString();
        EXPECT_TRUE(read_file(out("EPS-CMYK/" + id + "-CMYK.eps")).startsWith("%!PS-Adobe")) << id.toStdString();
        EXPECT_EQ(QImage(out("PNG/" + id + ".png")).size(), QSize(64, 64)) << id.toStdString();
        // "{id}-CMYK.*" files are the object's too.
        EXPECT_EQ(zip_members(out("ZIP/" + id + ".zip")),
                  QStringList(
                      {id + "-CMYK.eps", id + "-CMYK.jpg", id + "-CMYK.pdf", id + ".png", id + ".svg", id + ".webp"}))
            << id.toStdString();
    }
    // Sorted as text, not by number: icon10 comes before icon2.
    EXPECT_EQ(entries(out("ZIP")), QStringList({"icon1.zip", "icon10.zip", "icon2.zip"}));
    EXPECT_EQ(pdf_pages(out("BOOKLET-CMYK/" + three_icons + "-booklet-cmyk.pdf")), 3);
    EXPECT_FALSE(QFileInfo::exists(out("tesvira.log")));
}

TEST_F(ExportTest, CmykJpgNeedsNoGhostscript)
{
    // A run that needs Ghostscript is refused when its path does not exist. Success with this path
    // shows that neither the checks nor the conversion ask for it, and the four components below
    // show that the file is CMYK all the same.
    write_settings(QStringLiteral("/usr/bin/inkscape"), QStringLiteral("/nonexistent/gs"), 4);
    make_window(arguments(QStringLiteral("^icon1$"), {"--jpg", "--colorspace", "cmyk"}));
    ModalAnswerer answerer;
    export_and_wait(answerer);
    ASSERT_EQ(answerer.seen.size(), 1);
    expect_success_message(answerer.seen[0], 1, QStringLiteral("^icon1$"), "JPG");
    EXPECT_EQ(jpeg_components(out("JPG-CMYK/icon1-CMYK.jpg")), 4);
}

TEST_F(ExportTest, ValidationSpeaksInOrderOfPrecedenceAndWritesNothing)
{
    // Start with everything wrong; each step expects the first complaint, then mends that one thing.
    QFile a_file(out("existing.txt"));
    // The file serves twice: as an output path that is no folder, and at the end as the content
    // that makes the output folder count as not empty.
    ASSERT_TRUE(a_file.open(QIODevice::WriteOnly));
    a_file.close();
    make_window({"-o", ""});
    widget<QLineEdit>("field_inkscape_path")->clear();
    widget<QLineEdit>("field_ghostscript_path")->setText(QStringLiteral("/nonexistent/gs"));
    // The booklet is ticked so that the Ghostscript path is looked at. ZIP stays ticked to the
    // end, where it triggers the question.
    widget<QCheckBox>("checkBox_BOOK")->setChecked(true);
    widget<QCheckBox>("checkBox_ZIP")->setChecked(true);
    widget<QLineEdit>("field_exportdir")->clear();

    // The message is what the window says before `mend` is called; `mend` then removes just that
    // complaint, which uncovers the next one.
    struct Step {
        const char *name;
        QString message;
        std::function<void()> mend;
    };
    // The steps keep this bare pointer, which is valid because the window is not replaced during
    // the test.
    TesviraWindow *w = window.get();
    const QString missing_svg = QStringLiteral("/nonexistent/drawing.svg");
    // The order of the rows is the order of precedence under test, and each row builds on the
    // mends before it. A new check belongs at the place where the window makes it.
    const Step steps[] = {
        {"Inkscape unset",
         "Please set Inkscape path first. It usually in /usr/bin/inkscape for Linux or "
         "C:/Program File/Inkscape/Inkscape.exe for Windows",
         [w] { named_child<QLineEdit>(w, "field_inkscape_path")->setText("/usr/bin/inkscape"); }},
        {"Ghostscript missing for the booklet",
         "Specified path doesn't exists! Please provide valid Ghostscript path. It usually in /usr/bin/gs for "
         "Linux or C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows",
         [w] { named_child<QLineEdit>(w, "field_ghostscript_path")->setText("/usr/bin/gs"); }},
        {"no SVG", "No SVG specified!",
         [w, missing_svg] { named_child<QLineEdit>(w, "field_svginput")->setText(missing_svg); }},
        {"SVG missing", "SVG File: " + missing_svg + " is not exist, export aborted!",
         [w] { named_child<QLineEdit>(w, "field_svginput")->setText(icons_svg); }},
        {"no pattern", "Id pattern not specified, export aborted!",
         [w] {
             // Besides giving the pattern, this step unticks the booklet. That leaves ZIP as the
             // only choice, which is what the next row needs.
             named_child<QLineEdit>(w, "field_pattern")->setText("^icon1$");
             named_child<QCheckBox>(w, "checkBox_BOOK")->setChecked(false);
         }},
        {"ZIP alone is no format", "You're not selecting any of export choices, export aborted!",
         [w] { named_child<QCheckBox>(w, "checkBox_SVG")->setChecked(true); }},
        {"empty output folder", "No output folder specified, export aborted! Please choose one with the Browse button.",
         [w, this] { named_child<QLineEdit>(w, "field_exportdir")->setText(out("existing.txt")); }},
        {"output folder is a file",
         "Output folder: " + out("existing.txt") + " is not a folder, export aborted! Please choose a folder.",
         [w, this] { named_child<QLineEdit>(w, "field_exportdir")->setText(output.path()); }},
    };
    // A new answerer for each step starts its count at zero. No waiting is needed: the refusal is
    // shown and answered before click() returns.
    for (const Step &step : steps) {
        ModalAnswerer answerer;
        widget<QToolButton>("btn_export")->click();
        ASSERT_EQ(answerer.seen.size(), 1) << step.name;
        EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical) << step.name;
        EXPECT_EQ(answerer.seen[0].text, step.message) << step.name;
        // Still null, so no run was started.
        EXPECT_EQ(window->ourprogressbar, nullptr) << step.name;
        step.mend();
    }

    // Last: ZIP into a folder that is not empty asks, and No stops the export.
    ModalAnswerer answerer;
    answerer.answer_message(QMessageBox::No);
    widget<QToolButton>("btn_export")->click();
    // Two boxes: the question answered with No, then the note that the export was aborted.
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_EQ(answerer.seen[0].text,
              "Your destination folder is not empty when zip option selected. Tesvira will read all file in your "
              "destionation folder and zip them together. You can choose empty directory for zipping current "
              "export only. Export anyway?");
    EXPECT_TRUE(answerer.seen[0].has_parent);
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[1].text, "Export aborted");

    EXPECT_EQ(window->ourprogressbar, nullptr);
    // Only the test's own file is left: an aborted export writes no manifest and creates no format
    // folder.
    EXPECT_EQ(entries(output.path()), QStringList({"existing.txt"}));
    EXPECT_TRUE(temporary_folders().isEmpty());
}

TEST_F(ExportTest, ZipIntoAFolderThatIsNotEmptyRunsWhenConfirmedAndAsksEveryTime)
{
    // A file of the user's that matches the object's name goes into its archive.
    QFile own(out("icon1.txt"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("notes");
    own.close();
    make_window(arguments(QStringLiteral("^icon1$"), {"--svg", "--with-zip"}));

    // The second run meets a folder that already holds the first run's SVG, ZIP and manifest. It
    // must ask again, and the archive must still list the same two names, without the earlier
    // archive or the manifest.
    for (int run = 0; run < 2; ++run) {
        ModalAnswerer answerer;
        answerer.answer_message(QMessageBox::Yes);
        export_and_wait(answerer, 2);
        ASSERT_EQ(answerer.seen.size(), 2) << "run " << run;
        EXPECT_EQ(answerer.seen[0].title, "Warning") << "run " << run;
        expect_success_message(answerer.seen[1], 1, QStringLiteral("^icon1$"), "SVG, ZIP");
        EXPECT_EQ(zip_members(out("ZIP/icon1.zip")), QStringList({"icon1.svg", "icon1.txt"})) << "run " << run;
    }
}

TEST_F(ExportTest, ZipIntoAFolderThatDoesNotExistYetCreatesItWithoutAsking)
{
    // Three levels are missing, so the run has to create the parents as well.
    const QString fresh = out("not/yet/there");
    make_window({icons_svg, "-o", fresh, "-p", "^icon2$", "--svg", "--with-zip"});
    ModalAnswerer answerer;
    export_and_wait(answerer);
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(zip_members(fresh + "/ZIP/icon2.zip"), QStringList({"icon2.svg"}));
}

TEST_F(ExportTest, APatternWithoutMatchesCreatesNoFolder)
{
    const QString fresh = out("new-folder");
    make_window({icons_svg, "-o", fresh, "-p", "^nothing-like-this$", "--png"});
    ModalAnswerer answerer;
    // The search for objects fails while the click is still being handled, so the box is already
    // answered on the next line.
    widget<QToolButton>("btn_export")->click();
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].text, "Cannot find any object with id pattern ^nothing-like-this$. Aborting export...");
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(window->ourprogressbar, nullptr);
}

TEST_F(ExportTest, SelectionErrorsAreShownWithTheirKind)
{
    struct Case {
        const char *name;
        QString input;
        QString pattern;
        QString kind;
    };
    // The first input exists but is a folder, so it is not the plain missing file of the
    // validation test. The second pattern has a group that is never closed, which no regular
    // expression allows.
    const Case cases[] = {
        {"a folder as the SVG", QStringLiteral(TESVIRA_SOURCE_DIR "/examples"), "^icon1$", "TesviraFileNotFoundError"},
        {"an invalid expression", icons_svg, "icon(", "TesviraPatternError"},
    };
    for (const Case &c : cases) {
        make_window({c.input, "-o", output.path(), "-p", c.pattern, "--png"});
        ModalAnswerer answerer;
        widget<QToolButton>("btn_export")->click();
        ASSERT_EQ(answerer.seen.size(), 1) << c.name;
        EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical) << c.name;
        // Only the beginning of the text is fixed: the kind of error must come first, and the
        // details after it are free.
        EXPECT_TRUE(answerer.seen[0].text.startsWith(c.kind)) << c.name << ": " << answerer.seen[0].text.toStdString();
        EXPECT_TRUE(entries(output.path()).isEmpty()) << c.name;
    }
}

TEST_F(ExportTest, AFailedObjectIsReportedAndTheLogIsKeptInTheOutputFolder)
{
    // This Inkscape has no working shell, so the run falls back to one process per file, where the
    // wrapper sees the object it refuses.
    const QString wrapper = inkscape_wrapper(
        "for arg in \"$@\"; do\n"
        "  if [ \"$arg\" = \"--shell\" ]; then exit 1; fi\n"
        "  if [ \"$arg\" = \"--export-id=icon2\" ]; then echo 'wrapper refuses icon2'; exit 1; fi\n"
        "done");
    // Two workers, while the expected report below does not depend on which job ends first, since
    // both failures belong to the same object.
    write_settings(wrapper, QStringLiteral("/usr/bin/gs"), 2);
    make_window(arguments(QStringLiteral("^icon(1|2)$"), {"--png", "--jpg"}));
    ModalAnswerer answerer;
    export_and_wait(answerer);

    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].title, "Report");
    // An object is named once for each file that failed: icon2 for its PNG and again for its JPG.
    // Two objects in two formats make the total of four.
    EXPECT_EQ(answerer.seen[0].text,
              "Problem occured when exporting these object with id: icon2, icon2.\n"
              "Failed Jobs: 2\n"
              "Total Process: 4\n"
              "See tesvira.log in your output directory for details");
    // The run ended two texts short of its count: the window must be usable again all the same.
    expect_window_idle();
    EXPECT_EQ(QImage(out("PNG/icon1.png")).size(), QSize(64, 64));
    EXPECT_FALSE(QFileInfo::exists(out("PNG/icon2.png")));

    const QByteArray log = read_file(out("tesvira.log"));
    // What the wrapper printed must reach the log, since that is where the report sends the user
    // for the cause.
    EXPECT_TRUE(log.contains("wrapper refuses icon2")) << log.toStdString();
    EXPECT_TRUE(log.contains("'icon2' generated an exception")) << log.toStdString();
    // The job's closing lines are written after its finishing signal: the copy holds them too.
    EXPECT_TRUE(log.contains("Failed: 2")) << log.toStdString();
}

TEST_F(ExportTest, CancelEndsTheRunWithTheReportAndAUsableWindow)
{
    // The delay before Inkscape starts, together with a single worker, keeps the run going long
    // enough for the cancel to meet it.
    write_settings(inkscape_wrapper("sleep 2"), QStringLiteral("/usr/bin/gs"), 1);
    make_window(arguments(three_icons, {"--png"}));
    ModalAnswerer answerer;
    widget<QToolButton>("btn_export")->click();
    // These checks follow the click directly, without waiting: the run goes on in the background
    // while the window is already locked and the dialog shown.
    ASSERT_NE(window->ourprogressbar, nullptr);
    EXPECT_TRUE(window->ourprogressbar->isVisible());
    EXPECT_FALSE(widget<QWidget>("centralwidget")->isEnabled());
    // The run's temporary folder is private to this user.
    ASSERT_EQ(temporary_folders().size(), 1);
    // Safe to take the first name because the assertion above found exactly one folder. It has to
    // be examined now, since the end of the run removes it.
    const QFileInfo temporary(QDir(temp_root.path()).filePath(temporary_folders().first()));
    EXPECT_EQ(temporary.absolutePath(), QFileInfo(temp_root.path()).absoluteFilePath());
    EXPECT_TRUE(temporary.fileName().startsWith("TESVIRA_TEMP_"));
    // The mask keeps the rights of the group and of others; an empty remainder means that none of
    // them is set. The owner's rights are not part of the check.
    EXPECT_EQ(temporary.permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                     | QFile::ExeOther),
              QFile::Permissions());
    named_child<QPushButton>(window->ourprogressbar, "btn_cancel")->click();
    // The same wait as in export_and_wait(), which cannot be used here because it would click the
    // export button first.
    ASSERT_TRUE(ModalAnswerer::wait_until(
        [&] { return run_ended() && !answerer.seen.isEmpty() && !QApplication::activeModalWidget(); }, 300000));

    // A cancel is what the user did, not a failure of the objects it stopped.
    ASSERT_EQ(answerer.seen.size(), 1);
    // How many files were finished before the cancel depends on timing, so the number is taken
    // from the disk and not fixed. If the PNG folder was never made, the count is 0.
    const int made = entries(out("PNG")).size();
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("The export was cancelled: %1 files were made in %2.")
                                         .arg(QString::number(made), output.path()));
    expect_window_idle();
    EXPECT_TRUE(read_file(out("tesvira.log")).contains("Process canceled"));
}

TEST_F(ExportTest, CancelAfterAFailureListsThatFailureOnly)
{
    // One process per file (no working shell): icon1 fails at once, the others take their time.
    const QString wrapper = inkscape_wrapper(
        "for arg in \"$@\"; do\n"
        "  if [ \"$arg\" = \"--shell\" ]; then exit 1; fi\n"
        "  if [ \"$arg\" = \"--export-id=icon1\" ]; then echo 'wrapper refuses icon1'; exit 1; fi\n"
        "done\n"
        "sleep 3");
    // With one worker the files are made one after another, so the slow objects cannot finish
    // while icon1 is failing.
    write_settings(wrapper, QStringLiteral("/usr/bin/gs"), 1);
    make_window(arguments(three_icons, {"--png"}));
    ModalAnswerer answerer;
    widget<QToolButton>("btn_export")->click();
    ASSERT_EQ(temporary_folders().size(), 1);
    // During the run the log is in the temporary folder; the copy in the output folder comes at
    // the end. Reading it here is how the test learns what has happened so far.
    const QString log = QDir(temp_root.path()).filePath(temporary_folders().first() + "/tesvira.log");
    ASSERT_TRUE(
        ModalAnswerer::wait_until([&] { return read_file(log).contains("'icon1' generated an exception"); }, 120000));
    // Pressed only once the failure is in the log. An earlier cancel could stop icon1 before it
    // failed, and there would be no failure to report.
    named_child<QPushButton>(window->ourprogressbar, "btn_cancel")->click();
    ASSERT_TRUE(ModalAnswerer::wait_until(
        [&] { return run_ended() && !answerer.seen.isEmpty() && !QApplication::activeModalWidget(); }, 300000));

    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    // No file was made: icon1 was refused and the others were cancelled during their delay. The
    // total still counts all three, but only icon1 is listed as failed, and that one real failure
    // makes the box critical where a mere cancel gives an information.
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("The export was cancelled: 0 files were made in %1.\n"
                                                    "Problem occured when exporting these object with id: icon1.\n"
                                                    "Failed Jobs: 1\n"
                                                    "Total Process: 3\n"
                                                    "See tesvira.log in your output directory for details")
                                         .arg(output.path()));
    expect_window_idle();
}

TEST_F(ExportTest, ClosingTheWindowDuringARunCancelsItAndWaits)
{
    write_settings(inkscape_wrapper("sleep 2"), QStringLiteral("/usr/bin/gs"), 1);
    make_window(arguments(three_icons, {"--png"}));
    ModalAnswerer answerer;
    widget<QToolButton>("btn_export")->click();
    ASSERT_TRUE(window->is_exporting());

    // close() must not return before the run has ended, because the next line expects that at
    // once, without a wait in between.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->is_exporting());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->ourprogressbar->isVisible());
    // Cleaned up without a report over a window that is gone; the log tells what was cancelled.
    EXPECT_TRUE(answerer.seen.isEmpty());
    // The temporary folder is gone, yet the log must be in the output folder: it has to be copied
    // before the cleaning up.
    EXPECT_TRUE(temporary_folders().isEmpty());
    EXPECT_TRUE(read_file(out("tesvira.log")).contains("Process canceled"));
    EXPECT_TRUE(QFileInfo::exists(TesviraConfigs::config_file()));
}

}  // namespace
