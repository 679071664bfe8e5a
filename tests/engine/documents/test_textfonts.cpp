// The fonts an object's texts ask for, found through the cascade as Inkscape reads it, and looked
// up with this machine's fontconfig: families no machine has are missing, DejaVu Sans (which Inkscape
// itself needs) and the generic families are there.
#include "engine/documents/fontcatalog.h"
#include "engine/documents/textfonts.h"

#include <libxml/parser.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses one SVG drawing with libxml2, gives its style sheet to a TextFonts and asks, element by
// element, which families would be missing; a second test puts bare family lists to FontCatalog.
// The nodes by_id returns belong to the parsed document, which this deleter frees when its
// unique_ptr goes, so none may be used after that. Results depend on the machine's fonts: DejaVu
// Serif must be installed too, and no family named Absent may be.
struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// Searches depth first in document order, through node, its later siblings and everything below
// them, and returns the first match or null. A null node, as an element without children gives,
// simply ends the recursion.
const xmlNode *by_id(xmlNode *node, const char *id)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        // xmlGetProp returns a copy the caller must free, or null without the attribute. The
        // comparison is therefore kept in a bool before the copy goes.
        xmlChar *value = xmlGetProp(node, BAD_CAST "id");
        const bool found = value && xmlStrEqual(value, BAD_CAST id);
        xmlFree(value);
        if (found)
            return node;
        if (const xmlNode *inside = by_id(node->children, id))
            return inside;
    }
    return nullptr;
}

TEST(TextFonts, TheFamilyComesThroughTheCascadeAndOnlyMissingOnesAreNamed)
{
    // Cases differ in one point at a time. For example, lead and deep-lead share their classes,
    // but only lead is a direct child of cover, so the more specific child rule reaches it alone.
    const QByteArray drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">
      <style>
        .ruled { font-family: 'Absent Ruled', serif }
        #by-id { font-family: "Absent By Id" }
        tspan { font-family: 'Absent Span' }
        .weak { font-family: 'Absent Weak' }
        .strong { font-family: 'Absent Strong' !important }
        #cover .title { font-family: 'Absent Descendant' }
        #cover > text.lead { font-family: 'Absent Child' }
        .short { font: bold 10px "Absent Ruled Short" }
      </style>
      <defs><text id="master" x="0" y="10">Cloned</text></defs>
      <text id="own" style="font-family:'Absent Own';font-size:4px">Own</text>
      <text id="attribute" font-family="Absent Attribute">Attribute</text>
      <text id="ruled" class="ruled">Ruled</text>
      <text id="by-id">By id</text>
      <text id="style-beats-rule" class="weak" style="font-family:'DejaVu Sans'">Kept</text>
      <text id="important-rule" class="strong" style="font-family:'DejaVu Sans'">Strong</text>
      <text id="rule-beats-attribute" class="ruled" font-family="DejaVu Sans">Rule</text>
      <g id="layer" style="font-family:'Absent Layer'"><g id="group">
        <text id="inherited">Inherited</text>
        <text id="keyword" style="font-family:inherit">Keyword</text>
        <text id="spans" style="font-family:'DejaVu Sans'"><tspan>Span</tspan> and <tspan style="font-family:sans-serif">generic</tspan></text>
      </g></g>
      <text id="silent" style="font-family:'Absent Silent'">  <tspan style="font-family:'DejaVu Sans'">only the span is drawn</tspan> </text>
      <text id="present" style="font-family:'DejaVu Sans', 'Absent After'">Present</text>
      <text id="generic" style="font-family:monospace">Generic</text>
      <text id="none">Inkscape's own default</text>
      <g id="clones" font-family="Absent Around Clone"><use id="clone" xlink:href="#master"/></g>
      <g id="cover">
        <text id="lead" class="title lead">Child</text>
        <g><text id="deep-lead" class="title lead">Descendant only</text></g>
      </g>
      <text id="outside-cover" class="title">No rule reaches it</text>
      <text id="shorthand" style="font: italic 700 12px/1.2 'Absent Short', serif">Short</text>
      <text id="ruled-shorthand" class="short">Ruled short</text>
      <text id="later-shorthand" style="font-family:'Absent Long'; font: 12px 'Absent Later'">Later</text>
      <text id="system-font" style="font: caption">System</text>
      <rect id="shape" width="4" height="4"/>
    </svg>)";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(drawing.constData(), drawing.size(), "t.svg", nullptr, 0));
    ASSERT_TRUE(doc);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    const xmlNode *style = root->children;
    // Parsed without options, the tree keeps the line break before the style element as a text
    // node, so the first child is not yet the one wanted.
    while (style && (style->type != XML_ELEMENT_NODE || !xmlStrEqual(style->name, BAD_CAST "style")))
        style = style->next;
    ASSERT_TRUE(style);
    // Another allocated copy: fromUtf8 has its own by the time it is freed.
    xmlChar *sheet = xmlNodeGetContent(style);
    TextFonts fonts(QStringList{QString::fromUtf8(reinterpret_cast<const char *>(sheet))});
    xmlFree(sheet);

    struct Case {
        const char *id;
        // Compared in order and without repeats: group holds two texts in Absent Layer and then a
        // span in Absent Span, and expects each family once.
        QStringList missing;
    };
    // Only the first family of a list counts, so present expects nothing although Absent After
    // follows DejaVu Sans. In later-shorthand the font declaration comes second in the same style
    // and replaces Absent Long.
    const Case cases[] = {
        {"own", {"Absent Own"}},
        {"attribute", {"Absent Attribute"}},
        {"ruled", {"Absent Ruled"}},
        {"by-id", {"Absent By Id"}},
        {"style-beats-rule", {}},
        {"important-rule", {"Absent Strong"}},
        {"rule-beats-attribute", {"Absent Ruled"}},
        {"inherited", {"Absent Layer"}},
        {"keyword", {"Absent Layer"}},
        // The type rule styles the first span; the second is generic; the text's own characters are present.
        {"spans", {"Absent Span"}},
        {"group", {"Absent Layer", "Absent Span"}},
        // Blanks alone draw nothing: only the span, in its own font, is drawn.
        {"silent", {}},
        {"present", {}},
        {"generic", {}},
        {"none", {}},
        // What a clone shows inherits from the clone, not from where its master stands.
        {"clone", {"Absent Around Clone"}},
        {"shape", {}},
        {"lead", {"Absent Child"}},
        {"deep-lead", {"Absent Descendant"}},
        {"outside-cover", {}},
        {"shorthand", {"Absent Short"}},
        {"ruled-shorthand", {"Absent Ruled Short"}},
        {"later-shorthand", {"Absent Later"}},
        // A system font names no family: Inkscape's default stands.
        {"system-font", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const xmlNode *object = by_id(root, c.id);
        ASSERT_TRUE(object);
        // The use element has no children here, so the text it refers to is looked up and passed
        // along; other cases pass null.
        const xmlNode *shown = QLatin1String(c.id) == QLatin1String("clone") ? by_id(root, "master") : nullptr;
        QStringList missing;
        for (const TextFonts::Missing &font : fonts.missing(object, shown)) {
            missing << font.family;
            // The substitute's name varies with the machine, so the test only asks that there is
            // one and that it differs from the missing family.
            EXPECT_FALSE(font.substitute.isEmpty());
            EXPECT_NE(font.substitute, font.family);
        }
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(FontCatalog, AListIsReadAsCssWritesItAndDrawnInItsNextFamily)
{
    // Quotes and outer blanks go, the double space inside My Font shrinks to one, and the comma
    // within quotes does not split the name: three families, not four.
    EXPECT_EQ(FontCatalog::families(R"( 'My  Font' , "Other, Font",serif )"),
              (QStringList{"My Font", "Other, Font", "serif"}));
    EXPECT_EQ(FontCatalog::first_family("Plain Name"), "Plain Name");
    FontCatalog catalog;
    // An empty answer means the first family is there and needs no substitute; letter case does
    // not matter.
    EXPECT_EQ(catalog.substitute_for("'DejaVu Sans'"), QString());
    EXPECT_EQ(catalog.substitute_for("dejavu sans"), QString());
    EXPECT_EQ(catalog.substitute_for("sans-serif"), QString());
    // The first family is missing, so the next in the list answers; with no next one, below, some
    // name must still come back.
    EXPECT_EQ(catalog.substitute_for("'Absent Font', 'DejaVu Serif'"), "DejaVu Serif");
    EXPECT_FALSE(catalog.substitute_for("Absent Font").isEmpty());
}

}  // namespace
