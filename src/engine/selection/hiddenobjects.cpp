#include "engine/selection/hiddenobjects.h"

#include "engine/selection/drawnobjects.h"
#include "engine/selection/xmlattributes.h"
#include "engine/selection/xmlhandles.h"

namespace selection {

namespace {

// The content of every <style> element, in document order. Inkscape reads each as CSS, whatever
// its type attribute says.
QStringList style_sheets(const std::vector<const xmlNode *> &style_elements, const DrawnObjects &drawn)
{
    QStringList sheets;
    for (const xmlNode *style : style_elements) {
        if (!drawn.is_svg(style))
            continue;
        XmlString content(xmlNodeGetContent(style));
        if (content)
            sheets << QString::fromUtf8(reinterpret_cast<const char *>(content.get()));
    }
    return sheets;
}

// What the display rules need to know of an element. Its name, id and classes matter only when
// the drawing has style sheets.
ElementStyle element_style(const xmlNode *element, bool with_sheets)
{
    ElementStyle style;
    style.style = attribute_text(element, "style");
    style.presentation = attribute_text(element, "display");
    if (with_sheets) {
        style.name = QString::fromUtf8(reinterpret_cast<const char *>(element->name));
        style.id = attribute_text(element, "id");
        style.class_names = attribute_text(element, "class");
        style.node = element;
    }
    return style;
}

}  // namespace

HiddenObjects::HiddenObjects(const std::vector<const xmlNode *> &style_elements, const DrawnObjects &drawn)
    : rules(style_sheets(style_elements, drawn), QStringLiteral("display"))
{
}

bool HiddenObjects::is_hidden(const xmlNode *element)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return false;
    const auto found = known.constFind(element);
    if (found != known.constEnd())
        return *found;
    const bool hidden = rules.displays_none(element_style(element, rules.has_rules())) || is_hidden(element->parent);
    known.insert(element, hidden);
    return hidden;
}

}  // namespace selection
