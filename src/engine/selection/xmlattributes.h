#pragma once
// Reading an element's attributes the way the selection needs them: only unqualified names count,
// and entity references are expanded.

#include <libxml/tree.h>

#include <QString>

namespace selection {

// Only the unqualified id attribute names an object; xml:id and other namespaces' ids do not.
const xmlAttr *unqualified_id(const xmlNode *element);
const xmlAttr *unqualified_attribute(const xmlNode *element, const char *name);
QString attribute_value(const xmlAttr *attribute);
// The empty text when the element has no such attribute.
QString attribute_text(const xmlNode *element, const char *name);

}  // namespace selection
