#include "engine/selection/drawnobjects.h"

#include <algorithm>
#include <iterator>

namespace selection {

namespace {

const char *const svg_namespace = "http://www.w3.org/2000/svg";

// What Inkscape draws and exports on its own. A text span or text path exported alone comes out
// blank or not at all, and so do the parts of a flowed text; Inkscape 1.2 does not draw
// foreignObject.
const char *const drawn_names[] = {"g",       "a",        "svg",     "switch", "use",  "path",  "rect",    "circle",
                                   "ellipse", "polyline", "polygon", "line",   "text", "image", "flowRoot"};
// The containers whose children are drawn where they stand. The children of any other element
// (defs, symbol, clipPath, mask, pattern, marker, metadata, text, ...) are drawn only through a
// reference, or never.
const char *const container_names[] = {"svg", "g", "a", "switch"};

template <size_t N>
bool named_one_of(const xmlNode *element, const char *const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [element](const char *name) { return xmlStrEqual(element->name, BAD_CAST name); });
}

}  // namespace

DrawnObjects::DrawnObjects(const xmlDoc *doc)
    : root(xmlDocGetRootElement(const_cast<xmlDoc *>(doc))),
      // Inkscape reads a drawing whose root has no namespace as SVG throughout.
      unqualified_svg(root && !root->ns)
{
}

bool DrawnObjects::is_svg(const xmlNode *element) const
{
    return element->ns ? xmlStrEqual(element->ns->href, BAD_CAST svg_namespace) : unqualified_svg;
}

bool DrawnObjects::is_drawn(const xmlNode *element)
{
    return element != root && is_svg(element) && named_one_of(element, drawn_names) && shows_children(element->parent);
}

bool DrawnObjects::shows_children(const xmlNode *container)
{
    if (!container || container->type != XML_ELEMENT_NODE)
        return false;
    const auto found = known.constFind(container);
    if (found != known.constEnd())
        return *found;
    const bool shows = is_svg(container) && named_one_of(container, container_names)
                       && (container == root || shows_children(container->parent));
    known.insert(container, shows);
    return shows;
}

}  // namespace selection
