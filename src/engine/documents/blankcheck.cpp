/*
 * Climbs from an object through its ancestors and words the nearest cause it finds for a blank
 * picture. On the way, reason asks transparent about each element and, where a parent is a switch,
 * asks switched_off about the branch it came up by. Opacity answers are kept by node address, so
 * an instance serves one tree that stays unchanged.
 */
#include "engine/documents/blankcheck.h"

#include "engine/documents/documentreferences.h"
#include "engine/selection/xmlattributes.h"

namespace {

QString name_of(const xmlNode *element)
{
    const QString id = selection::attribute_text(element, "id");
    return id.isEmpty()
               ? QStringLiteral("a %1 element").arg(QString::fromUtf8(reinterpret_cast<const char *>(element->name)))
               : QStringLiteral("'%1'").arg(id);
}

// The conditions a switch tests its children with. Inkscape knows no extension and, in an export,
// reads systemLanguage against the machine's own languages.
bool conditional(const xmlNode *element)
{
    return documents::find_attribute(element, "requiredExtensions")
           || documents::find_attribute(element, "requiredFeatures")
           || documents::find_attribute(element, "systemLanguage");
}

// Whether the switch certainly draws another child than child: one before it has no condition, or
// child asks for an extension, which Inkscape supports none of.
bool switched_off(const xmlNode *child)
{
    if (documents::find_attribute(child, "requiredExtensions"))
        return true;
    // Only an earlier child without conditions settles it. With children a (systemLanguage), b (no
    // condition) and c, c is off because of b, but b is not, since a may fail its test.
    for (const xmlNode *before = child->parent->children; before != child; before = before->next)
        if (before->type == XML_ELEMENT_NODE && !conditional(before))
            return true;
    return false;
}

}  // namespace

BlankCheck::BlankCheck(const QStringList &sheets) : opacity(sheets, QStringLiteral("opacity")) {}

bool BlankCheck::transparent(const xmlNode *element)
{
    const auto found = known.constFind(element);
    if (found != known.cend())
        return *found;
    const std::optional<QString> value = opacity.declared(ElementStyle::of(element, "opacity"));
    bool zero = false;
    if (value) {
        bool number = false;
        const double level = value->endsWith(QLatin1Char('%')) ? value->chopped(1).toDouble(&number) / 100
                                                               : value->toDouble(&number);
        zero = number && level <= 0;
    }
    known.insert(element, zero);
    return zero;
}

QString BlankCheck::reason(const xmlNode *object)
{
    if (transparent(object))
        return QStringLiteral("it has opacity 0");
    // Stops at the root element, whose parent is the document node. A switch is tested with
    // element, its direct child on this path, which may be a group around object.
    for (const xmlNode *element = object; element->parent && element->parent->type == XML_ELEMENT_NODE;
         element = element->parent) {
        const xmlNode *parent = element->parent;
        if (transparent(parent))
            return QStringLiteral("it lies in %1, which has opacity 0").arg(name_of(parent));
        if (documents::named(parent, "switch") && switched_off(element))
            return element == object
                       ? QStringLiteral("its switch shows another of its children")
                       : QStringLiteral("it lies in %1, which its switch does not show").arg(name_of(element));
    }
    return QString();
}
