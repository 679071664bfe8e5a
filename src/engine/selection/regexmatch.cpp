#include "engine/selection/regexmatch.h"

#include "engine/selection/parseerrors.h"
#include "engine/selection/xmlhandles.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <libxml/xpathInternals.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace selection {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

struct CompiledExpression {
    std::string expression;
    bool ignore_case;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
    bool jit;
};

}  // namespace

// Everything one evaluation of the query needs; re:match reaches it through the XPath context.
struct QueryState {
    // Owns the `match` elements handed back to XPath until the evaluation is over.
    XmlDocument scratch;
    xmlNodePtr holder = nullptr;
    // Compiled once per distinct (expression, ignore-case) pair and reused for every element.
    std::vector<CompiledExpression> expressions;
    // Set by the first failure; re:match then aborts the evaluation and the caller throws.
    std::string pattern_error;
    std::string query_error;
};

namespace {

std::string pcre2_message(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "regular expression error " + std::to_string(code);
    return reinterpret_cast<const char *>(buffer);
}

CompiledExpression *compiled(QueryState &state, const char *expression, bool ignore_case)
{
    for (CompiledExpression &entry : state.expressions)
        if (entry.ignore_case == ignore_case && entry.expression == expression)
            return &entry;

    // UCP: \d, \w and friends follow Unicode; DOLLAR_ENDONLY stays off so "$" also matches
    // before a final line break. \C matches one byte even in UTF mode, so it could end a match
    // inside a character: it is refused.
    const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | (ignore_case ? PCRE2_CASELESS : 0u);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED, options, &error_code, &error_offset, nullptr));
    if (!code) {
        state.pattern_error =
            error_code == PCRE2_ERROR_BACKSLASH_C_CALLER_DISABLED
                ? "\\C is not allowed in a pattern: it matches a single byte, which can be half a character. "
                  "Use . to match one character."
                : pcre2_message(error_code);
        return nullptr;
    }
    // Without JIT support the interpreter does the same matching, only slower.
    const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data)
        throw std::bad_alloc();
    state.expressions.push_back({expression, ignore_case, std::move(code), std::move(data), jit});
    return &state.expressions.back();
}

bool add_match(QueryState &state, xmlNodeSetPtr found, const char *text, PCRE2_SIZE length)
{
    xmlNodePtr node = xmlNewDocNode(state.scratch.get(), nullptr, BAD_CAST "match", nullptr);
    if (!node)
        return false;
    xmlAddChild(state.holder, node);
    if (length > 0)
        xmlNodeAddContentLen(node, reinterpret_cast<const xmlChar *>(text), static_cast<int>(length));
    return xmlXPathNodeSetAdd(found, node) == 0;
}

PCRE2_SIZE next_character(const char *subject, PCRE2_SIZE offset, PCRE2_SIZE length)
{
    ++offset;
    while (offset < length && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80)
        ++offset;
    return offset;
}

// Fills found with one `match` element per match; false (with the reason in state) on failure.
bool collect_matches(QueryState &state, CompiledExpression &regex, const char *subject, bool global,
                     xmlNodeSetPtr found)
{
    const PCRE2_SIZE length = std::strlen(subject);
    const PCRE2_SPTR text = reinterpret_cast<PCRE2_SPTR>(subject);
    PCRE2_SIZE offset = 0;
    uint32_t options = 0;
    for (;;) {
        // The JIT entry skips pcre2_match's checks: libxml2 hands out valid UTF-8 only. A retry
        // anchored after an empty match is beyond the JIT and goes to the interpreter.
        int rc = regex.jit && !(options & PCRE2_ANCHORED)
                     ? pcre2_jit_match(regex.code.get(), text, length, offset, options, regex.match_data.get(), nullptr)
                     : pcre2_match(regex.code.get(), text, length, offset, options, regex.match_data.get(), nullptr);
        // The JIT's own stack is small; a pattern that needs more still gets its answer.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(regex.code.get(), text, length, offset, options | PCRE2_NO_JIT, regex.match_data.get(),
                             nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            // After an empty match, retry one character further on, as Perl does.
            if (!(options & PCRE2_NOTEMPTY_ATSTART) || offset >= length)
                return true;
            offset = next_character(subject, offset, length);
            options = PCRE2_NO_UTF_CHECK;
            continue;
        }
        if (rc < 0) {
            state.pattern_error = pcre2_message(rc);
            return false;
        }
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(regex.match_data.get());
        const PCRE2_SIZE start = ovector[0];
        const PCRE2_SIZE end = std::max(ovector[0], ovector[1]);
        if (!add_match(state, found, subject + start, end - start))
            throw std::bad_alloc();
        if (!global) {
            // Without "g": the whole match, then every group (unset groups as empty text).
            const int groups = rc == 0 ? static_cast<int>(pcre2_get_ovector_count(regex.match_data.get())) : rc;
            for (int group = 1; group < groups; ++group) {
                const PCRE2_SIZE from = ovector[2 * group];
                const PCRE2_SIZE to = ovector[2 * group + 1];
                const bool unset = from == PCRE2_UNSET || to < from;
                if (!add_match(state, found, unset ? "" : subject + from, unset ? 0 : to - from))
                    throw std::bad_alloc();
            }
            return true;
        }
        if (end == start) {
            if (end >= length)
                return true;
            options = PCRE2_NO_UTF_CHECK | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        } else {
            options = PCRE2_NO_UTF_CHECK;
        }
        offset = end;
    }
}

// The subject of re:match: a node-set stands for the string value of its first node in document
// order, an empty one for the empty text. An id made of one text node is read in place, so the
// query copies nothing for the elements that do not match.
struct Subject {
    const char *text = "";
    XmlString owned;
};

Subject read_subject(xmlXPathObjectPtr argument)
{
    Subject subject;
    if (argument->type == XPATH_STRING && argument->stringval) {
        subject.text = reinterpret_cast<const char *>(argument->stringval);
        return subject;
    }
    if (argument->type == XPATH_NODESET) {
        xmlNodeSetPtr nodes = argument->nodesetval;
        if (!nodes || nodes->nodeNr == 0)
            return subject;
        if (nodes->nodeNr > 1)
            xmlXPathNodeSetSort(nodes);
        const xmlNode *first = nodes->nodeTab[0];
        const xmlNode *text = first->type == XML_ATTRIBUTE_NODE ? first->children : nullptr;
        if (text && !text->next && text->type == XML_TEXT_NODE && text->content) {
            subject.text = reinterpret_cast<const char *>(text->content);
            return subject;
        }
    }
    subject.owned.reset(xmlXPathCastToString(argument));
    if (!subject.owned)
        throw std::bad_alloc();
    subject.text = reinterpret_cast<const char *>(subject.owned.get());
    return subject;
}

// A text argument read in place; xmlXPathPopString would copy it for every element.
struct TextArgument {
    XPathObject object;
    XmlString owned;
    const char *text = nullptr;
};

bool pop_text(xmlXPathParserContextPtr ctxt, TextArgument &argument)
{
    argument.object.reset(valuePop(ctxt));
    if (!argument.object)
        return false;
    if (argument.object->type == XPATH_STRING && argument.object->stringval) {
        argument.text = reinterpret_cast<const char *>(argument.object->stringval);
        return true;
    }
    argument.owned.reset(xmlXPathCastToString(argument.object.get()));
    argument.text = reinterpret_cast<const char *>(argument.owned.get());
    return argument.text != nullptr;
}

// The node-set object the answer goes into. The subject's own node-set is reused once its text has
// been read (the text lives in the document, not in the set): no allocation per element.
xmlXPathObjectPtr answer_object(XPathObject &argument)
{
    xmlXPathObjectPtr object = argument.get();
    if (object->type == XPATH_NODESET && object->nodesetval && !object->boolval) {
        xmlNodeSetPtr nodes = object->nodesetval;
        bool plain_nodes = true;
        for (int i = 0; i < nodes->nodeNr && plain_nodes; ++i)
            plain_nodes = nodes->nodeTab[i]->type != XML_NAMESPACE_DECL;  // namespace nodes are owned copies
        if (plain_nodes) {
            nodes->nodeNr = 0;
            return argument.release();
        }
    }
    xmlNodeSetPtr found = xmlXPathNodeSetCreate(nullptr);
    if (!found)
        throw std::bad_alloc();
    xmlXPathObjectPtr fresh = xmlXPathWrapNodeSet(found);
    if (!fresh) {
        xmlXPathFreeNodeSet(found);
        throw std::bad_alloc();
    }
    return fresh;
}

// re:match(subject, expression, flags?) of the EXSLT regular-expressions namespace. It runs inside
// libxml2's C frames: failures are recorded in the query state and the evaluation is stopped
// through the XPath error flag, never by a C++ exception.
void regexp_match(xmlXPathParserContextPtr ctxt, int nargs)
{
    if (nargs < 2 || nargs > 3) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return;
    }
    auto *state = static_cast<QueryState *>(ctxt->context->userData);
    TextArgument flags;
    TextArgument expression;
    const bool popped = (nargs < 3 || pop_text(ctxt, flags)) && pop_text(ctxt, expression);
    XPathObject subject_argument(popped ? valuePop(ctxt) : nullptr);
    if (ctxt->error != XPATH_EXPRESSION_OK)
        return;
    if (!state || !subject_argument) {
        xmlXPathErr(ctxt, XPATH_STACK_ERROR);
        return;
    }
    const char *flag_text = flags.text ? flags.text : "";
    const bool ignore_case = std::strchr(flag_text, 'i') != nullptr;
    const bool global = std::strchr(flag_text, 'g') != nullptr;

    try {
        CompiledExpression *regex = compiled(*state, expression.text, ignore_case);
        if (!regex) {
            xmlXPathErr(ctxt, XPATH_EXPR_ERROR);
            return;
        }
        const Subject subject = read_subject(subject_argument.get());
        XPathObject answer(answer_object(subject_argument));
        if (!collect_matches(*state, *regex, subject.text, global, answer->nodesetval)) {
            xmlXPathErr(ctxt, XPATH_EXPR_ERROR);
            return;
        }
        valuePush(ctxt, answer.release());
    } catch (const std::bad_alloc &) {
        state->query_error = "out of memory";
        xmlXPathErr(ctxt, XPATH_MEMORY_ERROR);
    }
}

// XPath reports its own errors through this instead of printing them to standard error.
void record_query_error(void *user_data, XmlErrorPointer error)
{
    auto *state = static_cast<QueryState *>(user_data);
    if (state && error && error->message && state->query_error.empty())
        state->query_error = QString::fromUtf8(error->message).trimmed().toStdString();
}

}  // namespace

const char *const RegexMatch::namespace_uri = "http://exslt.org/regular-expressions";

RegexMatch::RegexMatch() : state(std::make_unique<QueryState>())
{
    state->scratch.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!state->scratch)
        throw std::bad_alloc();
    state->holder = xmlNewDocNode(state->scratch.get(), nullptr, BAD_CAST "matches", nullptr);
    if (!state->holder)
        throw std::bad_alloc();
    xmlDocSetRootElement(state->scratch.get(), state->holder);
}

RegexMatch::~RegexMatch() = default;

void RegexMatch::register_into(xmlXPathContext *context)
{
    context->userData = state.get();
    context->error = record_query_error;
    xmlXPathRegisterFuncNS(context, BAD_CAST "match", BAD_CAST namespace_uri, regexp_match);
}

const std::string &RegexMatch::pattern_error() const { return state->pattern_error; }

const std::string &RegexMatch::query_error() const { return state->query_error; }

}  // namespace selection
