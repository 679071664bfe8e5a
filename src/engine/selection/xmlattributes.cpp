/*
 * Finds attributes that carry no namespace by walking an element's property list, and turns an
 * attribute's child nodes into text. The lookups answer null for an absent attribute, while
 * attribute_text gives empty text for an absent and an empty one alike.
 */
#include "engine/selection/xmlattributes.h"

#include "engine/selection/xmlhandles.h"

namespace selection {

const xmlAttr *unqualified_id(const xmlNode *element)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next)
        if (!attribute->ns && xmlStrEqual(attribute->name, BAD_CAST "id"))
            return attribute;
    return nullptr;
}

QString attribute_value(const xmlAttr *attribute)
{
    const xmlNode *child = attribute->children;
    if (!child)
        return QString();
    // A single text node is read in place, sparing the allocation below.
    if (!child->next && child->type == XML_TEXT_NODE)
        return QString::fromUtf8(reinterpret_cast<const char *>(child->content));
    // The 1 asks for entity references to be replaced by their text.
    XmlString value(xmlNodeListGetString(attribute->doc, child, 1));
    return value ? QString::fromUtf8(reinterpret_cast<const char *>(value.get())) : QString();
}

const xmlAttr *unqualified_attribute(const xmlNode *element, const char *name)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next)
        if (!attribute->ns && xmlStrEqual(attribute->name, BAD_CAST name))
            return attribute;
    return nullptr;
}

QString attribute_text(const xmlNode *element, const char *name)
{
    const xmlAttr *attribute = unqualified_attribute(element, name);
    return attribute ? attribute_value(attribute) : QString();
}

}  // namespace selection
