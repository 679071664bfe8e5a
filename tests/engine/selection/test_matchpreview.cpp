// A look at what a pattern selects, before any export: counts, labels, and the reasons nothing can be
// said, with the drawing read again only when its file changed.
#include "engine/selection/matchpreview.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using State = MatchPreview::Result::State;

const QByteArray drawing_text = R"(<svg xmlns="http://www.w3.org/2000/svg"
     xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="10" height="10">
  <rect id="icon1" inkscape:label="First one" width="1" height="1"/>
  <rect id="icon2" width="1" height="1"/>
  <rect id="icon3" inkscape:label="Third" width="1" height="1"/>
  <rect id="other" width="1" height="1"/>
</svg>
)";

QString write(const QTemporaryDir &root, const QString &name, const QByteArray &text)
{
    QFile file(root.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return file.fileName();
}

}  // namespace

TEST(MatchPreview, SaysWhatThePatternSelectsOrWhyNothing)
{
    QTemporaryDir root;
    const QString drawing = write(root, "icons.svg", drawing_text);
    const QString broken = write(root, "broken.svg", "<svg><g></svg>");
    struct Case {
        const char *name;
        QString drawing;
        QString pattern;
        State state;
        QString text;  // the whole line, or its beginning for the engine's own reasons
        int count;
        QStringList first;  // "id/label"
    };
    const Case cases[] = {
        {"no pattern yet", drawing, "", State::Empty, "", 0, {}},
        {"no drawing yet", "", "icon", State::Empty, "", 0, {}},
        {"several",
         drawing,
         "^icon",
         State::Matches,
         "3 objects match",
         3,
         {"icon1/First one", "icon2/", "icon3/Third"}},
        {"one", drawing, "^other$", State::Matches, "1 object matches", 1, {"other/"}},
        {"none", drawing, "^nothing$", State::NoMatch, "No object matches", 0, {}},
        {"bad pattern", drawing, "icon(", State::BadPattern, "The pattern is not valid: ", 0, {}},
        {"missing drawing", root.filePath("none.svg"), "icon", State::BadDrawing, "No drawing of that name", 0, {}},
        {"folder", root.path(), "icon", State::BadDrawing, "The drawing is not a file", 0, {}},
        {"broken drawing", broken, "icon", State::BadDrawing, "The drawing cannot be read: ", 0, {}},
    };
    MatchPreview preview;
    for (const Case &c : cases) {
        const MatchPreview::Result result = preview.preview(c.drawing, c.pattern, 10);
        EXPECT_EQ(result.state, c.state) << c.name;
        const bool said = c.text.isEmpty() ? result.text.isEmpty() : result.text.startsWith(c.text);
        EXPECT_TRUE(said) << c.name << ": " << result.text.toStdString();
        EXPECT_EQ(result.count, c.count) << c.name;
        QStringList first;
        for (const MatchPreview::Match &match : result.first)
            first << match.id + "/" + match.label;
        EXPECT_EQ(first, c.first) << c.name;
    }
    // The limit cuts the list, not the count.
    const MatchPreview::Result cut = preview.preview(drawing, "^icon", 2);
    EXPECT_EQ(cut.count, 3);
    EXPECT_EQ(cut.first.size(), 2);
}

TEST(MatchPreview, ADrawingSavedAgainIsReadAgain)
{
    QTemporaryDir root;
    const QString drawing = write(root, "icons.svg", drawing_text);
    MatchPreview preview;
    EXPECT_EQ(preview.preview(drawing, "^icon", 10).count, 3);

    // The same size and a time stamp that may fall in the same second: the content differs, so
    // does the time set here.
    QByteArray saved = drawing_text;
    saved.replace("id=\"icon3\"", "id=\"xcon3\"");
    write(root, "icons.svg", saved);
    QFile file(drawing);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(preview.preview(drawing, "^icon", 10).count, 2);

    // A save that breaks the drawing, then one that mends it.
    write(root, "icons.svg", "<svg");
    EXPECT_EQ(preview.preview(drawing, "^icon", 10).state, State::BadDrawing);
    write(root, "icons.svg", drawing_text);
    EXPECT_EQ(preview.preview(drawing, "^icon", 10).count, 3);
}
