#pragma once

#include <libxml/tree.h>

#include <QHash>

namespace selection {

// Tells the objects that an export can draw from everything else a drawing holds. The root is the
// drawing itself, not an object in it. Parents already looked at are remembered: the objects of a
// layer share them.
class DrawnObjects
{
public:
    explicit DrawnObjects(const xmlDoc *doc);

    bool is_svg(const xmlNode *element) const;
    bool is_drawn(const xmlNode *element);

private:
    bool shows_children(const xmlNode *container);

    const xmlNode *root;
    bool unqualified_svg;
    QHash<const xmlNode *, bool> known;
};

}  // namespace selection
