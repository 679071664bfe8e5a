#include "engine/request/outputnames.h"

#include <gtest/gtest.h>

TEST(OutputNames, FileStems)
{
    struct Case {
        const char *id;
        QString file_stem;
    };
    const Case cases[] = {
        {"icon1", "icon1"}, {"a/b", "a_b"}, {"my.icon", "my.icon"}, {"icon1-CMYK", "icon1-CMYK"}, {"//x//", "__x__"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputNames::file_stem(QString::fromUtf8(c.id)), c.file_stem) << c.id;
}

TEST(OutputNames, BookletNamesAreVisibleAndFitTheFolder)
{
    const QString long_pattern = QString(414, QLatin1Char('x'));
    const QString long_wide = QString(200, QChar(0x00e9));  // two bytes each in UTF-8
    struct Case {
        QString pattern;
        QString expected;
    };
    const Case cases[] = {
        {"^icon\\d+$", "^icon\\d+$-booklet.pdf"},
        {"a/b", "a_b-booklet.pdf"},
        {".", "_-booklet.pdf"},
        {".hidden", "_hidden-booklet.pdf"},
        {long_pattern, QString(255 - 12, QLatin1Char('x')) + "-booklet.pdf"},
        {long_wide, QString(121, QChar(0x00e9)) + "-booklet.pdf"},
    };
    for (const Case &c : cases) {
        const QString name = OutputNames::booklet_file_name(c.pattern, "-booklet.pdf");
        EXPECT_EQ(name, c.expected) << c.pattern.left(20).toStdString();
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}
