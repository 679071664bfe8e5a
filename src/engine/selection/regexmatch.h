#pragma once

#include <libxml/xpath.h>

#include <memory>
#include <string>

namespace selection {

struct QueryState;

// re:match(subject, expression, flags?) of the EXSLT regular-expressions namespace, matched with
// PCRE2, for the evaluations of one XPath context. The object holds what the evaluations leave
// behind (the `match` elements, the compiled expressions, the first failure) and must outlive them.
class RegexMatch
{
public:
    static const char *const namespace_uri;

    RegexMatch();
    ~RegexMatch();
    RegexMatch(const RegexMatch &) = delete;
    RegexMatch &operator=(const RegexMatch &) = delete;

    // Registers re:match under namespace_uri, and takes XPath's own error reports off standard error.
    void register_into(xmlXPathContext *context);

    // Why an expression did not compile or match, in PCRE2's words; empty when nothing failed.
    const std::string &pattern_error() const;
    // Why the evaluation failed otherwise, as far as XPath or re:match said; empty when it did not.
    const std::string &query_error() const;

private:
    std::unique_ptr<QueryState> state;
};

}  // namespace selection
