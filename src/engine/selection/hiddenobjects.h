#pragma once

#include "engine/selection/stylerules.h"

#include <libxml/tree.h>

#include <QHash>

#include <vector>

namespace selection {

class DrawnObjects;

// display:none on the element or on any element around it keeps it from being drawn. Elements
// already looked at are remembered: the objects of one hidden layer share their ancestors.
class HiddenObjects
{
public:
    // Reads the display rules of the drawing's <style> elements, those in the SVG namespace only.
    HiddenObjects(const std::vector<const xmlNode *> &style_elements, const DrawnObjects &drawn);

    bool is_hidden(const xmlNode *element);

private:
    StyleRules rules;
    QHash<const xmlNode *, bool> known;
};

}  // namespace selection
