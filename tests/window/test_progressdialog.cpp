// The progress dialog is the user's only view of a running export: it must show the run's own
// numbers, close exactly once when the run finishes, give the window back, and cancel only once.
#include "support/widgets.h"
#include "window/progressdialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The full set of headers the dialog may pick from. The order does not matter, but the header test
// checks both ways: a text drawn must be listed here, and nine different ones must turn up.
const QStringList HEADERS = {
    "Please enjoy your coffee...",
    "It won't take long...",
    "Maybe you want to change the playlist?",
    "Get some water to drink...",
    "Just relax...",
    "Take a break",
    "We got you",
    "Processing your images...",
    "Please wait...",
};

// Stands in for the main window: the dialog only relies on its child named "centralwidget".
struct Window {
    // The object name is set here so that it is in place before a test builds its dialog on this
    // window.
    Window()
    {
        central->setObjectName("centralwidget");
        window.setCentralWidget(central);
        window.show();
    }
    QMainWindow window;
    // Must stay declared after window: members are initialised in declaration order, and this one
    // takes window as its parent. The parent deletes it, so there is no delete here.
    QWidget *central = new QWidget(&window);
};

// The dialog's parts, found as a user's tools find them: by object name.
struct DialogParts {
    // named_child throws when a widget is missing or has another type, so building this struct is
    // already a check. The pointers belong to the dialog and are valid only while it lives.
    explicit DialogParts(const ProgressDialog &dialog)
        : label_exporting(named_child<QLabel>(&dialog, "label_exporting")),
          label_currentfile(named_child<QLabel>(&dialog, "label_currentfile")),
          progress_bar(named_child<QProgressBar>(&dialog, "progress_bar")),
          btn_cancel(named_child<QPushButton>(&dialog, "btn_cancel")),
          bottom_frame(named_child<QFrame>(&dialog, "bottom_frame"))
    {
    }
    QLabel *label_exporting;
    QLabel *label_currentfile;
    QProgressBar *progress_bar;
    QPushButton *btn_cancel;
    QFrame *bottom_frame;
};

// Lets a failed comparison print readable text, as googletest knows how to print std::string but
// not QString.
std::string str(const QString &text) { return text.toStdString(); }

TEST(ProgressDialog, LayoutCarriesTheNamedWidgetsAndTexts)
{
    ProgressDialog dialog;
    const DialogParts parts(dialog);
    EXPECT_EQ(dialog.objectName(), "TesviraProgressBar");
    EXPECT_EQ(dialog.size(), QSize(400, 151));
    EXPECT_EQ(str(dialog.windowTitle()), "Tesvira - Exporting...");

    auto *top = dialog.findChild<QFrame *>("topFrame");
    auto *bottom = dialog.findChild<QFrame *>("bottom_frame");
    ASSERT_TRUE(top && bottom);
    // The top frame covers rows 0 to 40 and the bottom one rows 40 to 150. Their heights add up to
    // 41 + 111 = 152, and less the shared row this is the dialog's 151.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 41));
    EXPECT_EQ(bottom->geometry(), QRect(0, 40, 400, 111));
    // The two frames overlap by one row; the lower one was made later and lies on top.
    EXPECT_GT(dialog.children().indexOf(bottom), dialog.children().indexOf(top));

    struct Named {
        const char *name;
        QWidget *parent_frame;
        const char *text;
    };
    const Named labels[] = {
        {"label_exporting", top, "Exporting..."},
        {"label_currentfile", bottom, "Preparing..."},
    };
    for (const Named &n : labels) {
        auto *label = dialog.findChild<QLabel *>(n.name);
        ASSERT_TRUE(label) << n.name;
        EXPECT_EQ(label->parentWidget(), n.parent_frame) << n.name;
        EXPECT_EQ(str(label->text()), n.text);
    }
    // pointSize() returns -1 for a font sized in pixels, so these checks also fix the unit.
    EXPECT_EQ(parts.label_exporting->font().pointSize(), 11);
    EXPECT_TRUE(parts.label_exporting->font().bold());
    EXPECT_EQ(parts.label_currentfile->font().pointSize(), 8);
    EXPECT_FALSE(parts.label_currentfile->font().bold());

    auto *cancel = dialog.findChild<QPushButton *>("btn_cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(str(cancel->text()), "Cancel");
    EXPECT_EQ(cancel->minimumSize(), QSize(80, 28));
    auto *bar = dialog.findChild<QProgressBar *>("progress_bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->minimumHeight(), 24);

    // Layout tree: header label, then spacer / bar / spacer / status row.
    auto *exporting = dialog.findChild<QVBoxLayout *>("wrapper_exporting");
    ASSERT_TRUE(exporting);
    EXPECT_EQ(top->layout()->objectName(), "verticalLayout_6");
    EXPECT_EQ(exporting->itemAt(0)->widget(), parts.label_exporting);
    auto *content = dialog.findChild<QVBoxLayout *>("wrapper_progresscontent");
    ASSERT_TRUE(content);
    EXPECT_EQ(bottom->layout()->objectName(), "verticalLayout_7");
    // The count is asserted first because itemAt returns null past the end, and the items below
    // are dereferenced at once.
    ASSERT_EQ(content->count(), 4);
    // spacerItem() is null for an item that holds a widget or a layout, so this tells the kinds of
    // item apart.
    EXPECT_TRUE(content->itemAt(0)->spacerItem());
    EXPECT_EQ(content->itemAt(1)->widget(), bar);
    EXPECT_TRUE(content->itemAt(2)->spacerItem());
    auto *status = dialog.findChild<QHBoxLayout *>("wrapper_statuscancel");
    ASSERT_TRUE(status);
    EXPECT_EQ(content->itemAt(3)->layout(), status);
    ASSERT_EQ(status->count(), 3);
    EXPECT_EQ(status->itemAt(0)->widget(), parts.label_currentfile);
    EXPECT_TRUE(status->itemAt(1)->spacerItem());
    EXPECT_EQ(status->itemAt(2)->widget(), cancel);
}

TEST(ProgressDialog, PaintsTheHouseColours)
{
    ProgressDialog dialog;
    const DialogParts parts(dialog);
    // No run is prepared here, so the range is set by hand. At 50 of 100 the bar is half filled,
    // and the sample taken at an eighth of its width lies well inside the filled part.
    parts.progress_bar->setRange(0, 100);
    parts.progress_bar->setValue(50);
    dialog.show();
    const QImage shot = dialog.grab().toImage();

    struct Spot {
        const char *what;
        QPoint at;
        QColor expected;
    };
    // geometry() is relative to the parent frame, but the picture is of the whole dialog. Adding
    // the frame's position, (0, 40) in the layout test, converts one to the other.
    const QRect bar = parts.progress_bar->geometry().translated(parts.bottom_frame->pos());
    const QRect cancel = parts.btn_cancel->geometry().translated(parts.bottom_frame->pos());
    const Spot spots[] = {
        {"filled part of the bar", QPoint(bar.left() + bar.width() / 8, bar.center().y()), QColor("#b42b6f")},
        {"Cancel button", cancel.topLeft() + QPoint(4, 4), QColor("#b42b6f")},
        {"lower frame", QPoint(200, 50), QColor("#e5e8eb")},
    };
    // Spots are in logical pixels, while the grabbed image has device pixels. With a ratio of 2,
    // the spot (200, 50) is read at (400, 100).
    for (const Spot &s : spots)
        EXPECT_EQ(shot.pixelColor(s.at * shot.devicePixelRatio()).name(), s.expected.name()) << s.what;

    // The header shows its image of flowing bands, not a flat fill.
    QSet<QRgb> header_colours;
    // Takes 100 samples along row 36, which lies in the header above the lower frame. A flat fill
    // would give a single colour.
    for (int x = 0; x < 400; x += 4)
        header_colours.insert(shot.pixel(QPoint(x, 36) * shot.devicePixelRatio()));
    EXPECT_GT(header_colours.size(), 10);
}

TEST(ProgressDialog, HeaderIsOneOfNineMessages)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    QSet<QString> seen;
    // Each call prepares the same dialog again and may change its header. The set drops repeats,
    // so its size is the number of different messages drawn.
    for (int i = 0; i < 300; ++i) {
        dialog.initialize_dialog(3);
        seen.insert(parts.label_exporting->text());
    }
    for (const QString &header : seen)
        EXPECT_TRUE(HEADERS.contains(header)) << str(header);
    // With 300 draws, missing one of nine has a chance below 1e-14.
    EXPECT_EQ(seen.size(), 9);
}

// The outcome is the same for all events here; the tests vary only the numbers and the file name.
ExportProgress event(int done, int total, const QString &file)
{
    return ExportProgress{done, total, file, ExportProgress::Outcome::Made};
}

TEST(ProgressDialog, ShowsTheRunsNumbersAndClosesOnlyWhenTheRunFinishes)
{
    struct Case {
        int total;
        QStringList percentages;  // bar text after each event
    };
    // The bar counts from 1, not 0, so its text is (value - 1) / (total - 1). With 5 outputs the
    // second event gives 1 / 4 = 25%. With a single output the range has no width, and
    // QProgressBar reports 100% for that.
    const Case cases[] = {
        {5, {"0%", "25%", "50%", "75%", "100%"}},
        {1, {"100%"}},
        {2, {"0%", "100%"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        Window main;
        ProgressDialog dialog(&main.window);
        const DialogParts parts(dialog);
        QSignalSpy closed(&dialog, &QDialog::finished);
        dialog.initialize_dialog(c.total);
        dialog.show();
        EXPECT_FALSE(main.central->isEnabled());
        EXPECT_TRUE(parts.btn_cancel->isEnabled());
        // QProgressBar has no text while its value lies below its minimum. This is why the next
        // check belongs with this one: a value equal to the minimum would already read 0%.
        EXPECT_EQ(str(parts.progress_bar->text()), "") << "nothing shows before the first event";
        EXPECT_LT(parts.progress_bar->value(), parts.progress_bar->minimum());

        for (int k = 1; k <= c.total; ++k) {
            SCOPED_TRACE(k);
            const QString file = QString("icon%1.png").arg(k);
            dialog.update_export_progression(event(k, c.total, file));
            EXPECT_EQ(parts.progress_bar->value(), k);
            // Events count from 1 and the list from 0, hence k - 1.
            EXPECT_EQ(str(parts.progress_bar->text()), str(c.percentages.at(k - 1)));
            EXPECT_EQ(str(parts.label_currentfile->text()), str(file));
            // Reaching the total is no reason to close: the run still writes its manifest and report.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(main.central->isEnabled());
        }
        dialog.run_finished();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(main.central->isEnabled());
        // The spy was set up before the dialog was shown, so it would also have caught a finish
        // sent too early, during the events.
        EXPECT_EQ(closed.count(), 1);
    }
}

// Prepares for 3 outputs but reports 4, so that the two sources disagree. Event 2 of 4 must read
// (2 - 1) / (4 - 1) = 33%; had the bar kept its first total, it would read 50%.
TEST(ProgressDialog, TheBarTakesItsRangeFromTheEvents)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    dialog.initialize_dialog(3);
    dialog.show();
    // The events' total is the run's: the dialog keeps no count of its own.
    dialog.update_export_progression(event(2, 4, "b.png"));
    EXPECT_EQ(parts.progress_bar->maximum(), 4);
    EXPECT_EQ(parts.progress_bar->value(), 2);
    EXPECT_EQ(str(parts.progress_bar->text()), "33%");
    dialog.update_export_progression(event(4, 4, "d.png"));
    EXPECT_EQ(str(parts.progress_bar->text()), "100%");
    EXPECT_TRUE(dialog.isVisible());
}

// Only run_finished ends the dialog's work, so a run that stops after 1 of 5 outputs must still
// close it and unlock the window.
TEST(ProgressDialog, ARunThatFinishesShortOfItsTotalClosesTheDialog)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    dialog.initialize_dialog(5);
    dialog.show();
    dialog.update_export_progression(event(1, 5, "icon1.pdf"));
    dialog.run_finished();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(main.central->isEnabled());
    // Closing must not push the bar to its end: it keeps the last number reported.
    EXPECT_EQ(parts.progress_bar->value(), 1);
}

TEST(ProgressDialog, LateEventsChangeNothingTwice)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.initialize_dialog(2);
    dialog.show();
    dialog.update_export_progression(event(1, 2, "a.png"));
    dialog.update_export_progression(event(2, 2, "b.png"));
    dialog.run_finished();
    // The checks on the late event mean something only if the dialog has really closed and
    // unlocked the window first, so these two end the test on failure.
    ASSERT_FALSE(dialog.isVisible());
    ASSERT_TRUE(main.central->isEnabled());

    // The window may have started something else meanwhile: a late event must neither give its
    // central area back a second time nor show the dialog again.
    main.central->setEnabled(false);
    dialog.update_export_progression(event(2, 2, "c.png"));
    EXPECT_EQ(parts.progress_bar->value(), 2);
    EXPECT_EQ(str(parts.progress_bar->text()), "100%");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(main.central->isEnabled());
    // Still the one finish from run_finished; a second would tell listeners that another run had
    // ended.
    EXPECT_EQ(closed.count(), 1);
}

TEST(ProgressDialog, CancelPressedTwiceCancelsOnce)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    QSignalSpy canceled(&dialog, &ProgressDialog::process_canceled);
    dialog.initialize_dialog(3);
    dialog.show();

    // The first click disables the button, and click() does nothing on a disabled button, so the
    // second one sends no signal.
    parts.btn_cancel->click();
    parts.btn_cancel->click();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(str(parts.label_exporting->text()), "Aborting exports...");
    EXPECT_EQ(str(parts.label_currentfile->text()), "Aborting export processes, please wait ...");
    EXPECT_FALSE(parts.btn_cancel->isEnabled());
    EXPECT_TRUE(dialog.isVisible()) << "the dialog waits for the run to end";
    EXPECT_FALSE(main.central->isEnabled());

    // Outputs reported after the cancel still count; the run's finish closes the dialog.
    for (int k = 1; k <= 3; ++k)
        dialog.update_export_progression(event(k, 3, QString("icon%1.pdf").arg(k)));
    EXPECT_EQ(parts.progress_bar->value(), 3);
    EXPECT_TRUE(dialog.isVisible());
    dialog.run_finished();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(main.central->isEnabled());
}

// Hiding and finishing are separate states. If the dialog took being hidden for being done, it
// would either unlock the window during the run or ignore run_finished and leave the window locked
// for good.
TEST(ProgressDialog, EscapeOnlyHidesTheDialog)
{
    Window main;
    ProgressDialog dialog(&main.window);
    QSignalSpy canceled(&dialog, &ProgressDialog::process_canceled);
    dialog.initialize_dialog(2);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(canceled.count(), 0) << "hiding the dialog does not stop the run";
    EXPECT_FALSE(main.central->isEnabled());

    // The hidden dialog still follows the run and gives the window back when it finishes.
    dialog.update_export_progression(event(1, 2, "icon1.eps"));
    dialog.update_export_progression(event(2, 2, "icon2.eps"));
    // The last output has been reported, yet the window stays locked until run_finished.
    EXPECT_FALSE(main.central->isEnabled());
    dialog.run_finished();
    EXPECT_TRUE(main.central->isEnabled());
}

// A dialog may be prepared more than once. If each call added its own connection, one click would
// run the cancel handling twice, and the count of 1 below guards against that.
TEST(ProgressDialog, PreparingAgainConnectsOnlyOnce)
{
    Window main;
    ProgressDialog dialog(&main.window);
    const DialogParts parts(dialog);
    QSignalSpy canceled(&dialog, &ProgressDialog::process_canceled);
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.initialize_dialog(1);
    dialog.initialize_dialog(1);
    dialog.show();
    parts.btn_cancel->click();
    EXPECT_EQ(canceled.count(), 1);
    // With a total of 1 this first event is also the last, and closing is still left to
    // run_finished.
    dialog.update_export_progression(event(1, 1, "icon1.svg"));
    dialog.run_finished();
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
