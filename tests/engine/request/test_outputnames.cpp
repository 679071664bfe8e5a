/*
 * Checks how IDs, labels, templates and patterns become file names that are visible, printable and
 * short enough for a folder. The static functions are tried on plain text first; then OutputNames
 * objects are built from a request, the selected IDs and, where needed, a map from ID to label. In
 * the cases here separators and control characters turn into "_", and so does a leading dot in
 * names and booklet names. The booklet test also ties the progress text to the path of the
 * booklet, so the two cannot drift apart.
 */
#include "engine/request/outputnames.h"

#include <QFileInfo>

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
    // The stem replaces each slash on its own, so "//x//" keeps its length as "__x__"; a dot
    // inside a name stays.
    for (const Case &c : cases)
        EXPECT_EQ(OutputNames::file_stem(QString::fromUtf8(c.id)), c.file_stem) << c.id;
}

TEST(OutputNames, BookletNamesAreVisibleAndFitTheFolder)
{
    // The limit is 255 bytes for the whole name. "-booklet.pdf" takes 12, which leaves 243 of the
    // 414 letters.
    const QString long_pattern = QString(414, QLatin1Char('x'));
    // Of the 243 bytes left, 121 letters use 242. The odd byte stays unused, as half a letter
    // would be broken UTF-8; the name ends up at 254 bytes.
    const QString long_wide = QString(200, QChar(0x00e9));  // two bytes each in UTF-8
    struct Case {
        QString pattern;
        QString expected;
    };
    const Case cases[] = {
        {"^icon\\d+$", "^icon\\d+$-booklet.pdf"},
        {"^a\tb$", "^a_b$-booklet.pdf"},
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
        // The progress names the file the run writes, in CMYK too.
        for (const ColourSpace space : {ColourSpace::RGB, ColourSpace::CMYK}) {
            ExportRequest request;
            request.pattern = c.pattern;
            request.outputdir = QStringLiteral("/out");
            request.colourspace = space;
            request.formats = FormatSet{Format::Booklet};
            const OutputNames names(request, {QStringLiteral("a")}, QStringLiteral("/tmp"));
            EXPECT_EQ(names.progress_text(Format::Booklet, QString()), QFileInfo(names.booklet()).fileName());
        }
    }
}

TEST(OutputNames, EveryNameIsVisibleAndPrintableFromIdsLabelsAndTemplatesAlike)
{
    struct Case {
        QString id;
        QString label;
        QString name_template;
        QString name;
    };
    // Only the first dot is replaced, so ".." gives "_.". The cleaning covers the template's own
    // text as well as what is filled in, and with one object {n} is 1.
    const Case cases[] = {
        {"dotnet", ".NET", "{label}", "_NET"},
        {"env", ".ENV", "{label}", "_ENV"},
        {"dots", "..", "{label}", "_."},
        {"line\nbreak", "", "{id}", "line_break"},
        {"tab\tbed", "", "{id}", "tab_bed"},
        {".hidden", "", "{id}", "_hidden"},
        {"icon", "", ".{id}", "_icon"},
        {"icon", "", "a\u2028{id}\r", "a_icon_"},
        {"icon", "Two\nlines", "{n}-{label}", "1-Two_lines"},
        {"ok", "Caf\u00e9 \u2615", "{label}", "Caf\u00e9 \u2615"},
        {"a.b", "", "{id}", "a.b"},
    };
    for (const Case &c : cases) {
        ExportRequest request;
        request.name_template = c.name_template;
        const OutputNames names(request, {c.id}, QString(), {{c.id, c.label}});
        EXPECT_EQ(names.name(c.id), c.name) << c.id.toStdString() << " " << c.name_template.toStdString();
    }
}
