// Which objects a pattern selects decides every file of an export: the selection must follow the
// pattern exactly, keep document order, name each object once, say what it cannot export as the
// user may expect, refuse hostile or broken drawings, and never print.
#include "engine/error.h"
#include "engine/selection/svgparser.h"
#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString ids_drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/ids.svg");
const QString hidden_drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/hidden.svg");
const QString bad_encoding_drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/badencoding.svg");
const QString drawn_drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/drawn.svg");
const QString stylesheet_drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/selection/stylesheet.svg");

QString not_drawn(int count)
{
    return QStringLiteral(
               "Left out %1 selected element(s) that are not drawn objects: the root svg element, anything "
               "inside defs, symbol, clipPath, mask, pattern or marker, text spans and non-graphic elements "
               "(gradients, filters, styles, metadata) cannot be exported on their own.")
        .arg(count);
}

QString hidden(const char *names)
{
    return QStringLiteral(
               "Selected but hidden by display:none, on the object itself or on an element around it, so "
               "the export may come out empty: %1.")
        .arg(QString::fromUtf8(names));
}

QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

TEST(SVGParser, SelectsIdsMatchingThePattern)
{
    struct Case {
        const char *pattern;
        QStringList expected;
    };
    // Each id once, and no empty one: id="" names no object.
    // Each drawn object: the root, the named view, the definitions and the element of another
    // namespace are not drawn.
    const QStringList every_id{"icon", "icon1", "icon22", "icon1a",    "xicon1", "my-icon-2", "Icon1",
                               "dup",  "it's",  "a]b",    "say\"hi\"", "ab",     "ba",        "éa",
                               "éab",  "ü",     "٣",      "loop",      "line\n"};
    const Case cases[] = {
        // Unanchored and case-sensitive.
        {"icon", {"icon", "icon1", "icon22", "icon1a", "xicon1", "my-icon-2"}},
        {"ICON", {}},
        {"^icon\\d+$", {"icon1", "icon22"}},
        // The alternation stays inside the one group around the pattern.
        {"^a|b$", {"a]b", "ab", "éab"}},
        // Only the first of two elements with one id can be exported.
        {"dup", {"dup"}},
        // Patterns matching the empty text select every object; elements without an id or with
        // an empty one are left out.
        {".*", every_id},
        {"^", every_id},
        {"x*", every_id},
        {"x?", every_id},
        {"^$", {}},
        // Quotes and brackets are characters of the expression, never of the query.
        {"it's", {"it's"}},
        {"a]", {"a]b"}},
        {"[\"']", {"it's", "say\"hi\""}},
        {"a)(b", {"ab", "éab"}},
        // Characters, not bytes, and Unicode classes.
        {"^é.$", {"éa"}},
        {"^\\w$", {"ü", "٣"}},
        {"^\\d$", {"٣"}},
        // Perl syntax: look-behind and a named back-reference.
        {"(?<=x)icon", {"xicon1"}},
        {"(?<c>o)\\k<c>", {"loop"}},
        // id attributes of other namespaces name nothing.
        {"only", {}},
        // "$" also matches just before a final line break.
        {"line$", {"line\n"}},
    };
    const SVGParser parser(ids_drawing);
    for (const Case &c : cases)
        EXPECT_EQ(parser.get_objects_by_id(QString::fromUtf8(c.pattern)), c.expected) << c.pattern;
}

TEST(SVGParser, WarningsSayWhatTheSelectionCannotExportAsExpected)
{
    const QString left_out =
        "Left out 2 selected element(s) without an id attribute: only objects with an ID can "
        "be exported.";
    const QString dup = "The id \"dup\" is used by 2 elements: only the first is exported.";
    struct Case {
        QString drawing;
        const char *pattern;
        QStringList ids;
        QStringList warnings;
    };
    const Case cases[] = {
        {ids_drawing, "^$|^dup$", {"dup"}, {left_out, dup}},
        {ids_drawing, "^d", {"dup"}, {not_drawn(1), dup}},
        {ids_drawing, "^$", {}, {left_out}},
        {ids_drawing, "icon", {"icon", "icon1", "icon22", "icon1a", "xicon1", "my-icon-2"}, {}},
        {hidden_drawing,
         "^own",
         {"own-style", "own-attribute", "own-loud"},
         {hidden("\"own-style\", \"own-attribute\", \"own-loud\"")}},
        {hidden_drawing, "^in", {"inner", "in-layer", "in-group"}, {hidden("\"inner\", \"in-layer\", \"in-group\"")}},
        {hidden_drawing, "^(layer|group)$", {"layer", "group"}, {hidden("\"layer\", \"group\"")}},
        {hidden_drawing,
         "^(shown|style-shows|last-shows|other-property)$",
         {"shown", "style-shows", "last-shows", "other-property"},
         {}},
        {hidden_drawing, "^last", {"last-shows", "last-hides"}, {hidden("\"last-hides\"")}},
        // The first element of the id is the one exported, and it is shown.
        {hidden_drawing,
         "^other-value$",
         {"other-value"},
         {"The id \"other-value\" is used by 2 elements: only the first is exported."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        const SVGParser parser(c.drawing);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const QStringList ids = parser.get_objects_by_id(c.pattern);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(parser.warnings(), c.warnings);
        // The parser never prints: what it says goes into the run's log and report.
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
    // The warnings are those of the last selection.
    const SVGParser parser(ids_drawing);
    parser.get_objects_by_id("x*");
    parser.get_objects_by_id("icon");
    EXPECT_TRUE(parser.warnings().isEmpty());
}

TEST(SVGParser, OnlyDrawnObjectsAreSelectedAndTheRestIsCounted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Inkscape reads a drawing without namespaces as SVG; a root of another namespace draws nothing.
    const QString unqualified = write_file(dir, "unqualified.svg",
                                           "<svg><defs><rect id='a1'/></defs><rect id='a2'/></svg>");
    const QString other_root = write_file(dir, "other.svg", "<x:svg xmlns:x='urn:other'><x:rect id='a1'/></x:svg>");
    const QString shadowed = write_file(dir, "shadowed.svg",
                                        "<svg xmlns='http://www.w3.org/2000/svg'><defs><g id='x'/></defs>"
                                        "<rect id='x'/></svg>");
    struct Case {
        QString drawing;
        const char *pattern;
        QStringList ids;
        QStringList warnings;
    };
    const Case cases[] = {
        // Two variants used from one master: the master and what styles them are no objects.
        {drawn_drawing, "^logo-(dark|light|master|gradient|clip)$", {"logo-dark", "logo-light"}, {not_drawn(3)}},
        // Shapes inside the containers that draw only through a reference, or never.
        {drawn_drawing, "-(clip-rect|mask-rect|pattern-dot|marker-tip|master-shape|symbol-dot)$", {}, {not_drawn(6)}},
        // The root itself and elements that are not graphics at all.
        {drawn_drawing, "^logo-(sheet|view|meta|work|style|defs|gradient|stop|blur|blur-step)$", {}, {not_drawn(10)}},
        // The text is drawn, its spans alone are not; nor is foreignObject or a flowed text's region.
        {drawn_drawing, "^logo-(text|span|path-text|foreign|html|flow.*)$", {"logo-text", "logo-flow"}, {not_drawn(7)}},
        // Links, switches and nested drawings are drawn, and so is what they hold.
        {drawn_drawing,
         "^logo-(in-)?(link|switch|nested)$",
         {"logo-link", "logo-in-link", "logo-switch", "logo-in-switch", "logo-nested", "logo-in-nested"},
         {}},
        {unqualified, "^a", {"a2"}, {not_drawn(1)}},
        {other_root, "^a", {}, {not_drawn(1)}},
        // Inkscape gives the id to the gradient-like first element: the drawn one cannot be asked for.
        {shadowed,
         "^x$",
         {},
         {not_drawn(1), "The id \"x\" is used by 2 elements: the first is not drawn, so none is exported."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        const SVGParser parser(c.drawing);
        EXPECT_EQ(parser.get_objects_by_id(c.pattern), c.ids);
        EXPECT_EQ(parser.warnings(), c.warnings);
    }
}

TEST(SVGParser, ObjectsHiddenByStyleSheetRulesAreWarnedAbout)
{
    struct Case {
        const char *pattern;
        QStringList ids;
        QStringList warnings;
    };
    const Case cases[] = {
        // A class on the layer hides the layer and everything in it.
        {"off-layer$", {"off-layer", "in-off-layer"}, {hidden("\"off-layer\", \"in-off-layer\"")}},
        // Element and class together, an id, comma lists; the element name must match too.
        {"hidden-group$|^not-a-group$",
         {"hidden-group", "in-hidden-group", "not-a-group"},
         {hidden("\"hidden-group\", \"in-hidden-group\"")}},
        {"^by-id$", {"by-id"}, {hidden("\"by-id\"")}},
        // An important rule beats the style attribute; otherwise the attribute wins, a later rule
        // of the same weight wins, and any rule beats the display attribute.
        {"^(forced|inline-shows|later-rule-shows|attribute-loses)$",
         {"forced", "inline-shows", "later-rule-shows", "attribute-loses"},
         {hidden("\"forced\"")}},
        // @media rules count, other at-rules and comments do not; so does a sheet of any type.
        {"^(commented|print-only|supported|other-type)$",
         {"commented", "print-only", "supported", "other-type"},
         {hidden("\"print-only\", \"other-type\"")}},
        // visibility:hidden objects still come out drawn.
        {"^(shown|ghost)$", {"shown", "ghost"}, {}},
    };
    const SVGParser parser(stylesheet_drawing);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(parser.get_objects_by_id(c.pattern), c.ids);
        EXPECT_EQ(parser.warnings(), c.warnings);
    }
}

TEST(SVGParser, StyleSheetsItCannotMatchNeverMakeAShownObjectHidden)
{
    struct Case {
        const char *name;
        QByteArray sheet;
        QStringList warnings;
    };
    const Case cases[] = {
        {"simple rule", ".off{display:none}", {hidden("\"a\"")}},
        // Descendant and child combinators are read against the elements around the object.
        {"descendant rule that shows", ".off{display:none} g .off{display:inline}", {}},
        {"descendant rule that matches nothing", ".off{display:none} text .off{display:inline}", {hidden("\"a\"")}},
        {"descendant rule that hides", "svg .x{display:none}", {hidden("\"a\"")}},
        {"child rule that hides", "svg > g > g > .x{display:none}", {hidden("\"a\"")}},
        {"child rule past the parent", "svg > .x{display:none}", {}},
        // A nearer ancestor failing further left leaves a farther one to try.
        {"farther ancestor", "svg > .outer .x{display:none}", {hidden("\"a\"")}},
        // A rule out of reach could show the object again: no verdict from the sheets then.
        {"pseudo-class rule that shows", ".off{display:none} rect:first-child{display:block}", {}},
        {"sibling rule that shows", ".off{display:none} g + .off{display:block}", {}},
        // One out of reach that hides is only missed.
        {"sibling rule that hides", "g ~ .x{display:none}", {}},
        // A brace in a string or a comment ends nothing.
        {"braces in strings", ".q{content:\"}\"} /* } */ .off{display:none}", {hidden("\"a\"")}},
        {"unclosed block", ".off{display:none", {hidden("\"a\"")}},
        {"unclosed comment", ".off{display:none} /* .x{display:inline}", {hidden("\"a\"")}},
        {"import before the rules", "@import url(\"x.css\"); .off{display:none}", {hidden("\"a\"")}},
        {"CDATA section", "<![CDATA[ .off > .x, .off{display:none} ]]>", {hidden("\"a\"")}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write_file(dir, "sheet.svg",
                                        "<svg xmlns='http://www.w3.org/2000/svg'><style>" + c.sheet
                                            + "</style><g class='outer'><g class='outer'><rect id='a' "
                                              "class='off x'/></g></g></svg>");
        const SVGParser parser(path);
        EXPECT_EQ(parser.get_objects_by_id("^a$"), QStringList{"a"});
        EXPECT_EQ(parser.warnings(), c.warnings);
    }
}

TEST(SVGParser, InvalidPatternFailsWithTheEnginesMessage)
{
    const SVGParser parser(ids_drawing);
    for (const char *pattern : {"a)", "[a", "a{2,1}", "(?<=a+)b", "\\C", "^\\C", "(?i)x\\C+"}) {
        try {
            parser.get_objects_by_id(pattern);
            ADD_FAILURE() << pattern << " was accepted";
        } catch (const TesviraPatternError &error) {
            EXPECT_FALSE(error.text().isEmpty()) << pattern;
            if (QByteArray(pattern).contains("\\C")) {
                EXPECT_TRUE(error.text().startsWith("\\C is not allowed in a pattern")) << error.text().toStdString();
            }
        }
    }
    // The parser stays usable after a refused pattern.
    EXPECT_EQ(parser.get_objects_by_id("^icon1$"), QStringList{"icon1"});
}

TEST(SVGParser, RunawayPatternFailsInsteadOfHanging)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "runaway.svg",
                                    "<svg id=\"root\"><rect id=\"" + QByteArray(40, 'a') + "b\"/></svg>\n");
    const SVGParser parser(path);
    // Nested quantifiers backtrack 2^40 times on this id: the engine's match limit must stop it.
    EXPECT_THROW(parser.get_objects_by_id("^(a+)+$"), TesviraPatternError);
}

TEST(SVGParser, MissingPathOrFolderIsFileNotFound)
{
    QTemporaryDir dir;
    for (const QString &path : {dir.path(), dir.filePath("absent.svg")}) {
        try {
            SVGParser parser(path);
            ADD_FAILURE() << path.toStdString() << " was accepted";
        } catch (const TesviraFileNotFoundError &error) {
            EXPECT_TRUE(error.text().isEmpty());
        }
    }
}

TEST(SVGParser, FileThatDoesNotParseSaysWhyInTheErrorAndPrintsNothing)
{
    struct Case {
        const char *name;
        QByteArray content;
        const char *reason;
    };
    QFile bad_encoding(bad_encoding_drawing);
    ASSERT_TRUE(bad_encoding.open(QIODevice::ReadOnly));
    const Case cases[] = {
        {"mismatch.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g id=\"a\">\n</svg>\n",
         "mismatch.svg:3: Opening and ending tag mismatch"},
        {"empty.svg", "", "Document is empty"},
        {"text.svg", "just some words\n", "Start tag expected"},
        // Bytes the declared encoding has no character for: the converter's own report.
        {"badencoding.svg", bad_encoding.readAll(), "badencoding.svg: input conversion failed"},
        {"unknown-encoding.svg", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?>\n<svg id=\"a\"/>\n",
         "no-such-charset"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = write_file(dir, c.name, c.content);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        QString message;
        try {
            SVGParser parser(path);
        } catch (const TesviraParseError &error) {
            message = error.text();
        }
        const QString said = QString::fromStdString(testing::internal::GetCapturedStdout());
        const QString complained = QString::fromStdString(testing::internal::GetCapturedStderr());
        ASSERT_FALSE(message.isEmpty()) << c.name << " was accepted";
        EXPECT_TRUE(message.contains(c.reason)) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(said.isEmpty()) << c.name << " printed " << said.toStdString();
        EXPECT_TRUE(complained.isEmpty()) << c.name << " printed " << complained.toStdString();
    }
}

TEST(SVGParser, EntityExpansionBombsAreRefused)
{
    QByteArray laughs = "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    char previous = 'a';
    for (char name = 'b'; name <= 'k'; previous = name++) {
        laughs += QByteArray("<!ENTITY ") + name + " \"" + QByteArray("&").append(previous).append(';').repeated(10)
                  + "\">\n";
    }
    // Quadratic blow-up: one large entity referenced many times, no nesting.
    const QByteArray large = "<!ENTITY q \"" + QByteArray(100000, 'q') + "\">\n";
    const QByteArray many_refs = QByteArray("&q;").repeated(100000);

    struct Case {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"laughs-attribute.svg", "<!DOCTYPE svg [\n" + laughs + "]>\n<svg id=\"root\"><rect id=\"&k;\"/></svg>\n"},
        {"laughs-content.svg", "<!DOCTYPE svg [\n" + laughs + "]>\n<svg id=\"root\"><text id=\"t\">&k;</text></svg>\n"},
        {"quadratic.svg",
         "<!DOCTYPE svg [\n" + large + "]>\n<svg id=\"root\"><rect id=\"" + many_refs + "\"/></svg>\n"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = write_file(dir, c.name, c.content);
        testing::internal::CaptureStdout();
        EXPECT_THROW(SVGParser parser(path), TesviraParseError) << c.name;
        testing::internal::GetCapturedStdout();
    }
}

TEST(SVGParser, InternalEntitiesInIdsAreExpanded)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "entities.svg",
                                    "<!DOCTYPE svg [<!ENTITY pre \"icon\"><!ENTITY num \"&#49;\">]>\n"
                                    "<svg id=\"root\"><rect id=\"&pre;&num;\"/><rect id=\"x&pre;2\"/></svg>\n");
    const SVGParser parser(path);
    EXPECT_EQ(parser.get_objects_by_id("^icon1$"), QStringList{"icon1"});
    EXPECT_EQ(parser.get_objects_by_id("icon"), (QStringList{"icon1", "xicon2"}));
}

TEST(SVGParser, ExternalEntitiesAreNeverRead)
{
    QTemporaryDir dir;
    const QByteArray marker = "TESVIRA-SECRET-MARKER";
    const QString marker_file = write_file(dir, "secret.txt", marker);
    const QString marker_dtd = write_file(dir, "secret.dtd", "<!ENTITY inner \"" + marker + "\">\n");
    const QByteArray marker_url = QUrl::fromLocalFile(marker_file).toEncoded();
    const QByteArray dtd_url = QUrl::fromLocalFile(marker_dtd).toEncoded();

    struct Case {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"in-attribute.svg", "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"" + marker_url
                                 + "\">]>\n<svg id=\"root\"><rect id=\"x&ext;\"/></svg>\n"},
        {"in-content.svg", "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"" + marker_url
                               + "\">]>\n<svg id=\"root\"><text id=\"t\">&ext;</text></svg>\n"},
        {"parameter-entity.svg", "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" + dtd_url
                                     + "\"> %p;]>\n<svg id=\"root\"><rect id=\"x&inner;\"/></svg>\n"},
        {"external-dtd.svg",
         "<!DOCTYPE svg SYSTEM \"" + dtd_url + "\">\n<svg id=\"root\"><rect id=\"x&inner;\"/></svg>\n"},
        {"relative.svg",
         "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"secret.txt\">]>\n<svg id=\"root\"><rect id=\"x\"/>&ext;</svg>\n"},
    };
    for (const Case &c : cases) {
        const QString path = write_file(dir, c.name, c.content);
        testing::internal::CaptureStdout();
        QString outcome;
        try {
            const SVGParser parser(path);
            outcome = parser.get_objects_by_id(".*").join('|');
            // A pattern made of the secret finds nothing.
            EXPECT_TRUE(parser.get_objects_by_id(QString::fromLatin1(marker)).isEmpty()) << c.name;
        } catch (const BaseTesviraException &error) {
            outcome = error.text();
        }
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(outcome.contains(QString::fromLatin1(marker))) << c.name << ": " << outcome.toStdString();
        EXPECT_EQ(said.find(marker.constData()), std::string::npos) << c.name;
    }
}

}  // namespace
