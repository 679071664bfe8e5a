#pragma once

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstddef>
#include <unordered_map>

namespace selection {

// Entity references stay unexpanded in the tree, and the query expands them every time it reads an
// id: a few bytes of "&big;" repeated could make it copy gigabytes. libxml2 catches nested
// expansion while parsing, but not one large entity referenced many times, so the drawing is
// refused when its ids would expand to more text than any sane drawing holds.
class EntityBudget
{
public:
    explicit EntityBudget(const xmlDoc *doc) : doc(doc) {}

    // false once the ids of the drawing expand beyond the budget.
    bool spend_on(const xmlAttr *id);

    // Whether all the ids of doc together stay within one budget.
    static bool ids_expand_within_budget(const xmlDoc *doc);

    static constexpr size_t limit = XML_MAX_TEXT_LENGTH;

private:
    static size_t saturating_add(size_t a, size_t b) { return a > limit || b > limit ? limit + 1 : a + b; }

    size_t reference_length(const xmlNode *reference);

    const xmlDoc *doc;
    size_t spent = 0;
    std::unordered_map<const xmlEntity *, size_t> lengths;
};

}  // namespace selection
