/*
 * Finds what an element refers to by reading its attributes. scan_subtree() runs scan_attributes()
 * on each element, which passes values containing url() to add_urls(). Targets within the drawing
 * are added to refs.ids without their "#", and those outside it are reported through refs.fail().
 * Whether an id exists is not checked here.
 */
#include "engine/documents/documentreferences.h"

#include "engine/documents/stylesheetcheck.h"
#include "engine/selection/xmlhandles.h"

#include <QRegularExpression>

using selection::XmlString;

namespace documents {

namespace {

// "data:x" and "file:a.png" have a scheme; "a/b:c.png" has none, as the slash comes before the
// colon.
bool has_scheme(const QString &reference)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(reference).hasMatch();
}

}  // namespace

// libxml2 keeps the prefix apart from the name, so "svg:image" and "image" both match "image". Use
// in_namespace() as well where the namespace matters.
bool named(const xmlNode *element, const char *name) { return xmlStrEqual(element->name, BAD_CAST name); }

bool in_namespace(const xmlNode *element, const char *uri)
{
    return element->ns && xmlStrEqual(element->ns->href, BAD_CAST uri);
}

// Entity references in the value are replaced by their text. A null result from libxml2 becomes a
// null QString, for which isEmpty() holds.
QString value_of(const xmlAttr *attribute)
{
    XmlString value(xmlNodeListGetString(attribute->doc, attribute->children, 1));
    return value ? QString::fromUtf8(reinterpret_cast<const char *>(value.get())) : QString();
}

const xmlAttr *find_attribute(const xmlNode *element, const char *name, const char *uri)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        if (!xmlStrEqual(attribute->name, BAD_CAST name))
            continue;
        // Without a uri the attribute must have no namespace at all: asking for "href" does not
        // find "xlink:href".
        if (uri ? attribute->ns && xmlStrEqual(attribute->ns->href, BAD_CAST uri) : !attribute->ns)
            return attribute;
    }
    return nullptr;
}

bool is_href(const xmlAttr *attribute)
{
    return xmlStrEqual(attribute->name, BAD_CAST "href")
           && (!attribute->ns || xmlStrEqual(attribute->ns->href, BAD_CAST xlink_namespace));
}

// With both forms present xlink:href is returned, even when its value is empty.
const xmlAttr *href_of(const xmlNode *element)
{
    const xmlAttr *xlink = find_attribute(element, "href", xlink_namespace);
    return xlink ? xlink : find_attribute(element, "href");
}

bool draws_file(const xmlNode *element) { return named(element, "image") || named(element, "feImage"); }

// A node counts as inside itself.
bool inside(const xmlNode *node, const xmlNode *ancestor)
{
    for (const xmlNode *n = node; n; n = n->parent)
        if (n == ancestor)
            return true;
    return false;
}

// "pics/a.png" and "../a.png" qualify; "#a", "/a.png" and "data:x" do not.
bool is_relative_file(const QString &reference)
{
    return !reference.isEmpty() && !reference.startsWith(QLatin1Char('#')) && !reference.startsWith(QLatin1Char('/'))
           && !has_scheme(reference);
}

void add_urls(const QString &text, References &refs)
{
    for (const QString &target : stylesheetcheck::urls_in(text)) {
        // "#grad" adds "grad". A lone "#" names no element and fails like an outside target.
        if (target.startsWith(QLatin1Char('#')) && target.size() > 1)
            refs.ids << target.mid(1);
        else
            refs.fail(QStringLiteral("it refers to url(%1), outside the drawing").arg(target));
    }
}

void scan_attributes(const xmlNode *element, References &refs)
{
    const bool is_link = named(element, "a");
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        const QString value = value_of(attribute);
        if (is_href(attribute)) {
            // A link leads the reader elsewhere; it draws nothing.
            if (is_link || value.isEmpty())
                continue;
            // An image's file or inline data adds neither an id nor a failure. For other elements
            // anything but a "#" reference fails, such as a use of "lib.svg#a".
            if (value.startsWith(QLatin1Char('#')))
                refs.ids << value.mid(1);
            else if (!draws_file(element) || value.startsWith(QLatin1String("data:"))) {
                if (!draws_file(element))
                    refs.fail(QStringLiteral("it refers to %1, outside the drawing").arg(value));
            }
            continue;
        }
        if (attribute->ns
            && (xmlStrEqual(attribute->ns->href, BAD_CAST inkscape_namespace)
                || xmlStrEqual(attribute->ns->href, BAD_CAST sodipodi_namespace))) {
            // Path effects, connectors and perspectives name their definitions as "#id", several
            // of them joined by ";". Labels are the user's words.
            if (xmlStrEqual(attribute->name, BAD_CAST "label"))
                continue;
            // "#a; #b" adds "a" and "b". Parts without a leading "#" or with a space inside are
            // taken as plain values and skipped without failing.
            for (const QString &part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString trimmed = part.trimmed();
                if (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('#')) && !trimmed.contains(QLatin1Char(' ')))
                    refs.ids << trimmed.mid(1);
            }
            continue;
        }
        // Covers presentation attributes and style alike; case is ignored because CSS function
        // names ignore it.
        if (value.contains(QLatin1String("url("), Qt::CaseInsensitive))
            add_urls(value, refs);
    }
}

// Only attributes are read, so references in a style element's text are not found here.
void scan_subtree(const xmlNode *element, References &refs)
{
    scan_attributes(element, refs);
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            scan_subtree(child, refs);
}

}  // namespace documents
