/*
 * Walks an element tree, works out the font family each drawn text asks for and lists the families
 * the font catalogue replaces. look_at goes down the tree in document order, and family_value
 * resolves one element by climbing towards the root until a family is declared. Both pass along
 * shown and clone, so that a clone's content inherits from the clone. Resolved values are cached
 * by node address, so an object of this type must not outlive or see changes to the tree it has
 * read.
 */
#include "engine/documents/textfonts.h"

#include "engine/documents/documentreferences.h"
#include "engine/selection/xmlattributes.h"

#include <algorithm>

namespace {

// Elements whose own character content is drawn as text.
bool draws_characters(const xmlNode *element)
{
    static const char *const kinds[] = {"text",     "tspan",    "textPath", "tref",
                                        "flowRoot", "flowPara", "flowSpan", "flowDiv"};
    if (!std::any_of(std::begin(kinds), std::end(kinds),
                     [&](const char *kind) { return documents::named(element, kind); }))
        return false;
    // Only direct children count: a text whose characters all sit in its tspans is skipped here,
    // and each tspan is judged by its own content.
    for (const xmlNode *child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)
            continue;
        if (!QString::fromUtf8(reinterpret_cast<const char *>(child->content)).trimmed().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

TextFonts::TextFonts(const QStringList &sheets) : rules(sheets, QStringLiteral("font-family")) {}

QList<TextFonts::Missing> TextFonts::missing(const xmlNode *object, const xmlNode *shown)
{
    QList<Missing> found;
    // With a clone selected the walk starts at what it shows, and object becomes the clone to
    // inherit from.
    look_at(shown ? shown : object, shown, shown ? object : nullptr, found);
    return found;
}

void TextFonts::look_at(const xmlNode *element, const xmlNode *shown, const xmlNode *clone, QList<Missing> &found)
{
    if (draws_characters(element)) {
        const QString value = family_value(element, shown, clone);
        const QString family = FontCatalog::first_family(value);
        const bool said = std::any_of(found.cbegin(), found.cend(),
                                      [&](const Missing &missing) { return missing.family == family; });
        if (!said) {
            // The catalogue gets the whole list, though the family is reported by its first name;
            // an empty answer means there is nothing to report.
            const QString substitute = catalog.substitute_for(value);
            if (!substitute.isEmpty())
                found << Missing{family, substitute};
        }
    }
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            look_at(child, shown, clone, found);
}

QString TextFonts::family_value(const xmlNode *element, const xmlNode *shown, const xmlNode *clone)
{
    // Content shown by a clone can inherit another family under another clone, so its values
    // bypass the cache.
    const bool outside_clone = !clone || !documents::inside(element, shown);
    if (outside_clone) {
        const auto known = values.constFind(element);
        if (known != values.cend())
            return *known;
    }
    QString value;
    // "unset" acts as "inherit", since font-family is an inherited property.
    const std::optional<QString> declared = rules.declared(ElementStyle::of(element, "font-family"));
    const QString keyword = declared ? declared->toLower() : QString();
    if (declared && keyword != QLatin1String("inherit") && keyword != QLatin1String("unset")
        && keyword != QLatin1String("initial")) {
        value = *declared;
    } else {
        // The climb leaves shown through the clone, not through its real parent, and ends where
        // the parent is no element.
        const xmlNode *parent = element == shown ? clone : element->parent;
        // Inkscape draws a text that names no family anywhere, or asks for the initial one, in sans-serif.
        if (keyword == QLatin1String("initial") || !parent || parent->type != XML_ELEMENT_NODE)
            value = QStringLiteral("sans-serif");
        else
            value = family_value(parent, shown, clone);
    }
    if (outside_clone)
        values.insert(element, value);
    return value;
}
