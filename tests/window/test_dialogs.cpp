// Message boxes are how the user learns that something failed: title, icon and text must be right,
// and a long failure report must stay readable inside a box of sensible size.
#include "window/dialogs.h"

#include "support/modalanswerer.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What a test saw of the live box; filled by the answerer's inspect hook.
struct LiveBox {
    bool application_modal = false;
    QList<QMessageBox::StandardButton> buttons;
    Qt::TextFormat text_format = Qt::AutoText;
    QString own_label_text;
    // Counts the labels whose text equals the expected one; 2 would mean that the text shows twice
    // in the box.
    int labels_with_text = 0;
    bool has_scroll_area = false;
    QSize scroll_size;
    QSize scroll_minimum;
    // Row and column stay -1 unless a scroll area is found in a grid layout.
    int grid_row = -1;
    int grid_column = -1;
    bool word_wrap = false;
    QString scroll_text;
    // Scroll bar maximums: 0 means that the content fits in that direction.
    int vertical_range = 0;
    int horizontal_range = 0;
};

// Copies plain values out of the box while it is open, so a test can check them after the box has
// closed without touching its widgets.
LiveBox look_at(QMessageBox *box, const QString &text)
{
    LiveBox live;
    live.application_modal = box->windowModality() == Qt::ApplicationModal;
    for (QAbstractButton *button : box->buttons())
        live.buttons.append(box->standardButton(button));
    live.text_format = box->textFormat();
    live.own_label_text = box->text();
    for (QLabel *label : box->findChildren<QLabel *>())
        live.labels_with_text += label->text() == text ? 1 : 0;
    auto *scroll = box->findChild<QScrollArea *>();
    live.has_scroll_area = scroll != nullptr;
    // The remaining fields describe the scroll area and keep their defaults here, so a test should
    // check has_scroll_area before it relies on them.
    if (!scroll)
        return live;
    live.scroll_size = scroll->size();
    live.scroll_minimum = scroll->minimumSize();
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        int row_span = 0, column_span = 0;
        grid->getItemPosition(grid->indexOf(scroll), &live.grid_row, &live.grid_column, &row_span, &column_span);
    }
    if (auto *content = qobject_cast<QLabel *>(scroll->widget())) {
        live.word_wrap = content->wordWrap();
        live.scroll_text = content->text();
    }
    live.vertical_range = scroll->verticalScrollBar()->maximum();
    live.horizontal_range = scroll->horizontalScrollBar()->maximum();
    return live;
}

// Installs the hook before calling show, because the box is answered while show is still running.
// If no box appears, the result holds only defaults; if several do, it describes the last one.
// Checking that seen has one entry rules out both.
LiveBox show_and_look(const std::function<void()> &show, const QString &text, ModalAnswerer &answerer)
{
    LiveBox live;
    answerer.inspect_message = [&](QMessageBox *box) { live = look_at(box, text); };
    show();
    return live;
}

TEST(ShowMessage, DefaultsToAnInformationBoxWithoutParent)
{
    ModalAnswerer answerer;
    const LiveBox live = show_and_look([] { show_message(); }, "Info", answerer);

    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Tesvira Notification");
    EXPECT_EQ(answerer.seen[0].text, "Info");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_FALSE(answerer.seen[0].has_parent);
    EXPECT_TRUE(live.application_modal);
    EXPECT_EQ(live.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_FALSE(live.has_scroll_area);
}

TEST(ShowMessage, ShowsIconAndTextAsGiven)
{
    struct Case {
        QMessageBox::Icon icon;
        QString text;
    };
    // Each case gets its own answerer below, so seen[0] is that case's box and a size of 1 proves
    // that no second box followed.
    const Case cases[] = {
        {QMessageBox::Warning, "Ghostscript not detected"},
        {QMessageBox::Critical, "Invalid Inkscape Executable File"},
        // IDs and paths are shown as typed, never taken for markup.
        {QMessageBox::Critical, "<b>icon1</b> <img src=\"/etc/passwd\"> failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ModalAnswerer answerer;
        const LiveBox live = show_and_look([&] { show_message(c.icon, c.text); }, c.text, answerer);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Tesvira Notification");
        EXPECT_EQ(answerer.seen[0].icon, c.icon);
        EXPECT_EQ(answerer.seen[0].text, c.text);
        // text() returns the raw string whatever the format, so comparing the text alone would
        // pass even if the tags were rendered. The format check is what proves that the markup
        // shows literally.
        EXPECT_EQ(live.text_format, Qt::PlainText);
        EXPECT_EQ(live.labels_with_text, 1);
    }
}

TEST(ShowMessage, LongReportScrollsInsideAnAreaOfAtLeast400By200)
{
    // The report overflows in both directions on purpose: 80 short lines are too tall for the
    // area, and the last line, 61 characters repeated 8 times, makes 488 characters that fit only
    // when wrapped.
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << QString("icon%1 - PNG").arg(i);
    lines << QString("a long line of words that must wrap at the width of the area ").repeated(8);
    const QString report = lines.join('\n');

    ModalAnswerer answerer;
    const LiveBox live = show_and_look([&] { show_message(QMessageBox::Warning, report, true); }, report, answerer);

    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Report");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(answerer.seen[0].has_parent);
    EXPECT_TRUE(live.application_modal);
    EXPECT_EQ(live.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});

    ASSERT_TRUE(live.has_scroll_area);
    EXPECT_EQ(live.scroll_text.toStdString(), report.toStdString());
    // The report must sit in the scroll area's label alone. The answerer's own record cannot show
    // this, since it replaces the box's text with the scroll area's.
    EXPECT_EQ(live.own_label_text.toStdString(), "");
    EXPECT_EQ(live.labels_with_text, 1) << "the report must show once";
    EXPECT_EQ(live.grid_row, 0);
    EXPECT_EQ(live.grid_column, 1);
    // The minimum size keeps the area from being squeezed later, while the actual size shows what
    // the user got when the box opened.
    EXPECT_GE(live.scroll_minimum.width(), 400);
    EXPECT_GE(live.scroll_minimum.height(), 200);
    EXPECT_GE(live.scroll_size.width(), 400);
    EXPECT_GE(live.scroll_size.height(), 200);
    EXPECT_TRUE(live.word_wrap);
    EXPECT_GT(live.vertical_range, 0) << "many lines scroll vertically";
    EXPECT_EQ(live.horizontal_range, 0) << "long lines wrap instead of scrolling sideways";
}

// One short line needs far less than 400 by 200, so this size can only come from a minimum that
// holds regardless of the content.
TEST(ShowMessage, ShortReportKeepsTheAreaAtLeast400By200)
{
    ModalAnswerer answerer;
    const LiveBox live = show_and_look([] { show_message(QMessageBox::Critical, "icon1 - PDF", true); }, "icon1 - PDF",
                                       answerer);
    // This also guards seen[0] below: the answerer appends its record before it calls the hook
    // that fills live, so a scroll area found there means that a record exists.
    ASSERT_TRUE(live.has_scroll_area);
    EXPECT_EQ(answerer.seen[0].text, "icon1 - PDF");
    EXPECT_GE(live.scroll_size.width(), 400);
    EXPECT_GE(live.scroll_size.height(), 200);
    // A single line fits into the height of 200, so there is nothing to scroll.
    EXPECT_EQ(live.vertical_range, 0);
    EXPECT_EQ(live.labels_with_text, 1);
}

}  // namespace
