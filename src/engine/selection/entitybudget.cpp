/*
 * Adds up the text that entity references in a drawing's ids would expand to, and gives up once
 * the total passes the limit. ids_expand_within_budget() walks the tree, spend_on() charges each
 * id to one running total, and reference_length() measures an entity through the entities it
 * refers to.
 */
#include "engine/selection/entitybudget.h"

#include "engine/selection/xmlattributes.h"

#include <libxml/entities.h>

#include <cstring>

namespace selection {

bool EntityBudget::spend_on(const xmlAttr *id)
{
    for (const xmlNode *child = id->children; child && spent <= limit; child = child->next)
        if (child->type == XML_ENTITY_REF_NODE)
            spent = saturating_add(spent, reference_length(child));
    return spent <= limit;
}

size_t EntityBudget::reference_length(const xmlNode *reference)
{
    xmlEntityPtr entity = xmlGetDocEntity(doc, reference->name);
    if (!entity)
        return 0;
    const auto known = lengths.find(entity);
    if (known != lengths.end())
        return known->second;
    lengths[entity] = limit + 1;  // a reference loop counts as over the budget
    size_t length = 0;
    // libxml2 marks an entity whose node list is being built with (xmlNodePtr) -1.
    const xmlNode *children = entity->children;
    if (children != reinterpret_cast<const xmlNode *>(-1)) {
        for (const xmlNode *child = children; child && length <= limit; child = child->next) {
            if (child->type == XML_ENTITY_REF_NODE)
                length = saturating_add(length, reference_length(child));
            else if (child->content)
                length = saturating_add(length, std::strlen(reinterpret_cast<const char *>(child->content)));
        }
    }
    // Replaces the loop mark. Later references take the length from the map, yet spend_on()
    // charges it every time: ten references to an entity of 1000 bytes cost 10000.
    lengths[entity] = length;
    return length;
}

bool EntityBudget::ids_expand_within_budget(const xmlDoc *doc)
{
    // Without a document type no entity can be declared, and ids hold plain text.
    if (!doc->intSubset && !doc->extSubset)
        return true;
    EntityBudget budget(doc);
    const xmlNode *node = xmlDocGetRootElement(doc);
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (const xmlAttr *id = unqualified_id(node); id && !budget.spend_on(id))
                return false;
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        // Climbs from a last child to the nearest ancestor with a next sibling, so the walk needs
        // no recursion however deep the drawing nests. It stops at the root, whose parent is the
        // document and not an element.
        while (node && !node->next && node->parent && node->parent->type == XML_ELEMENT_NODE)
            node = node->parent;
        node = node ? node->next : nullptr;
    }
    return true;
}

}  // namespace selection
