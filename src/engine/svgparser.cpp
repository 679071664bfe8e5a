#include "engine/svgparser.h"

#include "engine/displayrules.h"
#include "engine/error.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xmlversion.h>
#include <libxml/xpathInternals.h>

#include <QFile>
#include <QFileInfo>

#include <QHash>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char *const regexp_namespace = "http://exslt.org/regular-expressions";

struct Namespace {
    const char *prefix;
    const char *uri;
};

// Prefixes under which the selection query is evaluated; only "re" is used by the query itself.
const Namespace NSS[] = {
    {"sodipodi", "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"},
    {"cc", "http://creativecommons.org/ns#"},
    {"ccOLD", "http://web.resource.org/cc/"},
    {"svg", "http://www.w3.org/2000/svg"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"inkscape", "http://www.inkscape.org/namespaces/inkscape"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"xml", "http://www.w3.org/XML/1998/namespace"},
    {"re", regexp_namespace},
};

// The pattern reaches the query only as the bound variable $expr: a quote or bracket in it can
// never change what the query means.
const char *const selection_query = "//*[re:match(@id, $expr, 'g')]";

// No network, no external DTD or entity loading, entities left unexpanded and libxml2's
// expansion limits kept on: a hostile drawing can neither read local files nor blow up memory.
const int parse_options = XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

// libxml2 2.12 made the error handlers take a const error.
#if LIBXML_VERSION >= 21200
using XmlErrorPointer = const xmlError *;
#else
using XmlErrorPointer = xmlErrorPtr;
#endif

struct XmlStringDeleter {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringDeleter>;

struct ParserContextDeleter {
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
struct XPathContextDeleter {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectDeleter>;
struct ScratchDocumentDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct CodeDeleter {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

// ---- Parsing -------------------------------------------------------------------------------

// The first fatal error says why the file did not parse; later ones are mostly its echoes.
struct ParseErrors {
    // Named in a message whose error record names no file (a failed character conversion).
    QString file;
    QString first_fatal;
    QString first_error;
    // Messages libxml2 gives as bare text, without an error record.
    QString loose_text;

    QString reason() const
    {
        if (!first_fatal.isEmpty())
            return first_fatal;
        return !first_error.isEmpty() ? first_error : loose_text.trimmed();
    }
};

QString describe(const xmlError *error, const QString &file)
{
    const QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
    if (error->file && error->line > 0)
        return QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(error->file), QString::number(error->line), message);
    if (error->file || !file.isEmpty())
        return QStringLiteral("%1: %2").arg(error->file ? QString::fromUtf8(error->file) : file, message);
    return message;
}

void record_error(ParseErrors *errors, XmlErrorPointer error)
{
    if (!errors || !error)
        return;
    if (error->level == XML_ERR_FATAL && errors->first_fatal.isEmpty())
        errors->first_fatal = describe(error, errors->file);
    else if (error->level == XML_ERR_ERROR && errors->first_error.isEmpty())
        errors->first_error = describe(error, errors->file);
}

// What the parse collects besides the tree, through the parser context.
struct ParseNotes {
    ParseErrors errors;
    startElementNsSAX2Func start_element = nullptr;
    // Every <style> element as it was built: finding them later would mean a walk over the whole tree.
    std::vector<const xmlNode *> style_elements;
};

// Set on the parser context, for what the parser itself reports.
void record_parse_error(void *user_data, XmlErrorPointer error)
{
    auto *context = static_cast<xmlParserCtxtPtr>(user_data);
    record_error(context ? &static_cast<ParseNotes *>(context->_private)->errors : nullptr, error);
}

void note_element(void *user_data, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri, int namespaces,
                  const xmlChar **namespace_list, int attributes, int defaulted, const xmlChar **attribute_list)
{
    auto *context = static_cast<xmlParserCtxtPtr>(user_data);
    auto *notes = static_cast<ParseNotes *>(context->_private);
    notes->start_element(user_data, name, prefix, uri, namespaces, namespace_list, attributes, defaulted,
                         attribute_list);
    // The element just built is the parser's current node.
    if (xmlStrEqual(name, BAD_CAST "style") && context->node)
        notes->style_elements.push_back(context->node);
}

// What the guard below collects into. libxml2's handlers are per thread, and so is this.
thread_local ParseErrors *thread_errors = nullptr;

void record_thread_error(void *, XmlErrorPointer error) { record_error(thread_errors, error); }

void record_thread_text(void *, const char *format, ...)
{
    if (!thread_errors || !format)
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (thread_errors->loose_text.size() < 4096)
        thread_errors->loose_text += QString::fromUtf8(buffer);
}

// Some diagnostics bypass the context's handler: a failed character conversion is reported with no
// parser context at all, and a few spots print through the generic handler. libxml2 would write
// them to standard error; while a guard lives they go to its ParseErrors instead, and the
// thread's previous handlers come back when it ends.
class DiagnosticsGuard
{
public:
    explicit DiagnosticsGuard(ParseErrors &errors)
        : previous_errors(thread_errors),
          previous_structured(xmlStructuredError),
          previous_structured_context(xmlStructuredErrorContext),
          previous_generic(xmlGenericError),
          previous_generic_context(xmlGenericErrorContext)
    {
        thread_errors = &errors;
        xmlSetStructuredErrorFunc(nullptr, record_thread_error);
        xmlSetGenericErrorFunc(nullptr, record_thread_text);
    }
    ~DiagnosticsGuard()
    {
        xmlSetStructuredErrorFunc(previous_structured_context, previous_structured);
        xmlSetGenericErrorFunc(previous_generic_context, previous_generic);
        thread_errors = previous_errors;
    }
    DiagnosticsGuard(const DiagnosticsGuard &) = delete;
    DiagnosticsGuard &operator=(const DiagnosticsGuard &) = delete;

private:
    ParseErrors *previous_errors;
    xmlStructuredErrorFunc previous_structured;
    void *previous_structured_context;
    xmlGenericErrorFunc previous_generic;
    void *previous_generic_context;
};

[[noreturn]] void fail_parse(const QString &message)
{
    throw TesviraParseError(message);
}

// Only the unqualified id attribute names an object; xml:id and other namespaces' ids do not.
const xmlAttr *unqualified_id(const xmlNode *element)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next)
        if (!attribute->ns && xmlStrEqual(attribute->name, BAD_CAST "id"))
            return attribute;
    return nullptr;
}

// Entity references stay unexpanded in the tree, and the query expands them every time it reads an
// id: a few bytes of "&big;" repeated could make it copy gigabytes. libxml2 catches nested
// expansion while parsing, but not one large entity referenced many times, so the drawing is
// refused when its ids would expand to more text than any sane drawing holds.
class EntityBudget
{
public:
    explicit EntityBudget(const xmlDoc *doc) : doc(doc) {}

    // false once the ids of the drawing expand beyond the budget.
    bool spend_on(const xmlAttr *id)
    {
        for (const xmlNode *child = id->children; child && spent <= limit; child = child->next)
            if (child->type == XML_ENTITY_REF_NODE)
                spent = saturating_add(spent, reference_length(child));
        return spent <= limit;
    }

    static constexpr size_t limit = XML_MAX_TEXT_LENGTH;

private:
    static size_t saturating_add(size_t a, size_t b) { return a > limit || b > limit ? limit + 1 : a + b; }

    size_t reference_length(const xmlNode *reference)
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
        lengths[entity] = length;
        return length;
    }

    const xmlDoc *doc;
    size_t spent = 0;
    std::unordered_map<const xmlEntity *, size_t> lengths;
};

bool ids_expand_within_budget(const xmlDoc *doc)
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
        while (node && !node->next && node->parent && node->parent->type == XML_ELEMENT_NODE)
            node = node->parent;
        node = node ? node->next : nullptr;
    }
    return true;
}

// ---- The re:match function -----------------------------------------------------------------

struct CompiledExpression {
    std::string expression;
    bool ignore_case;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
    bool jit;
};

// Everything one evaluation of the query needs; re:match reaches it through the XPath context.
struct QueryState {
    // Owns the `match` elements handed back to XPath until the evaluation is over.
    std::unique_ptr<xmlDoc, ScratchDocumentDeleter> scratch;
    xmlNodePtr holder = nullptr;
    // Compiled once per distinct (expression, ignore-case) pair and reused for every element.
    std::vector<CompiledExpression> expressions;
    // Set by the first failure; re:match then aborts the evaluation and the caller throws.
    std::string pattern_error;
    std::string query_error;
};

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
    const uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | (ignore_case ? PCRE2_CASELESS : 0u);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression),
                                                                PCRE2_ZERO_TERMINATED, options, &error_code,
                                                                &error_offset, nullptr));
    if (!code) {
        state.pattern_error = error_code == PCRE2_ERROR_BACKSLASH_C_CALLER_DISABLED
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

QString attribute_value(const xmlAttr *attribute)
{
    const xmlNode *child = attribute->children;
    if (!child)
        return QString();
    if (!child->next && child->type == XML_TEXT_NODE)
        return QString::fromUtf8(reinterpret_cast<const char *>(child->content));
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

// ---- What is drawn -------------------------------------------------------------------------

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

// Tells the objects that an export can draw from everything else a drawing holds. The root is the
// drawing itself, not an object in it. Parents already looked at are remembered: the objects of a
// layer share them.
class DrawnObjects
{
public:
    explicit DrawnObjects(const xmlDoc *doc)
        : root(xmlDocGetRootElement(const_cast<xmlDoc *>(doc))),
          // Inkscape reads a drawing whose root has no namespace as SVG throughout.
          unqualified_svg(root && !root->ns)
    {
    }

    bool is_svg(const xmlNode *element) const
    {
        return element->ns ? xmlStrEqual(element->ns->href, BAD_CAST svg_namespace) : unqualified_svg;
    }

    bool is_drawn(const xmlNode *element)
    {
        return element != root && is_svg(element) && named_one_of(element, drawn_names) && shows_children(element->parent);
    }

private:
    bool shows_children(const xmlNode *container)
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

    const xmlNode *root;
    bool unqualified_svg;
    QHash<const xmlNode *, bool> known;
};

// Whether a node hangs in the document's tree, rather than in an entity's replacement text that
// the tree only refers to.
bool in_tree(const xmlNode *node)
{
    while (node->parent)
        node = node->parent;
    return node->type == XML_DOCUMENT_NODE;
}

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

// ---- Hidden objects ------------------------------------------------------------------------

// What the display rules need to know of an element. Its name, id and classes matter only when
// the drawing has style sheets.
ElementStyle element_style(const xmlNode *element, bool with_sheets)
{
    ElementStyle style;
    style.style = attribute_text(element, "style");
    style.display = attribute_text(element, "display");
    if (with_sheets) {
        style.name = QString::fromUtf8(reinterpret_cast<const char *>(element->name));
        style.id = attribute_text(element, "id");
        style.class_names = attribute_text(element, "class");
    }
    return style;
}

// display:none on the element or on any element around it keeps it from being drawn. Elements
// already looked at are remembered: the objects of one hidden layer share their ancestors.
bool hidden_by_display(const xmlNode *element, const DisplayRules &rules, QHash<const xmlNode *, bool> &known)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return false;
    const auto found = known.constFind(element);
    if (found != known.constEnd())
        return *found;
    const bool hidden = rules.displays_none(element_style(element, rules.has_rules()))
        || hidden_by_display(element->parent, rules, known);
    known.insert(element, hidden);
    return hidden;
}

QString quoted(const QString &id) { return QLatin1Char('"') + id + QLatin1Char('"'); }

}  // namespace

void SVGParser::DocumentDeleter::operator()(_xmlDoc *doc) const
{
    xmlFreeDoc(doc);
}

SVGParser::SVGParser(const QString &inputfile)
{
    const QFileInfo info(inputfile);
    if (!info.exists() || !info.isFile())
        throw TesviraFileNotFoundError(QString());

    // libxml2 reports a file it cannot open only on standard error; say why here instead.
    QFile probe(inputfile);
    if (!probe.open(QIODevice::ReadOnly))
        fail_parse(QStringLiteral("%1: %2").arg(inputfile, probe.errorString()));
    probe.close();

    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    ParseNotes notes;
    ParseErrors &errors = notes.errors;
    errors.file = inputfile;
    context->_private = &notes;
    context->sax->serror = record_parse_error;
    notes.start_element = context->sax->startElementNs;
    if (notes.start_element)
        context->sax->startElementNs = note_element;
    const DiagnosticsGuard guard(errors);

#ifdef Q_OS_WIN
    // libxml2 opens Windows paths as UTF-8.
    const QByteArray path = inputfile.toUtf8();
#else
    const QByteArray path = QFile::encodeName(inputfile);
#endif
    document.reset(xmlCtxtReadFile(context.get(), path.constData(), nullptr, parse_options));
    if (!document) {
        QString message = errors.reason();
        if (message.isEmpty())
            message = QStringLiteral("%1: the file is not a well-formed XML document").arg(inputfile);
        fail_parse(message);
    }
    for (const xmlNode *style : notes.style_elements)
        if (in_tree(style))
            style_elements.push_back(style);
    if (!ids_expand_within_budget(document.get())) {
        document.reset();
        fail_parse(QStringLiteral("%1: the id attributes expand to more than %2 bytes through entity references")
                       .arg(inputfile)
                       .arg(EntityBudget::limit));
    }
}

SVGParser::~SVGParser() = default;

QStringList SVGParser::get_objects_by_id(const QString &pattern) const
{
    const QByteArray expression = (QLatin1Char('(') + pattern + QLatin1Char(')')).toUtf8();

    QueryState state;
    state.scratch.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!state.scratch)
        throw std::bad_alloc();
    state.holder = xmlNewDocNode(state.scratch.get(), nullptr, BAD_CAST "matches", nullptr);
    if (!state.holder)
        throw std::bad_alloc();
    xmlDocSetRootElement(state.scratch.get(), state.holder);

    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document.get()));
    if (!context)
        throw std::bad_alloc();
    context->userData = &state;
    context->error = record_query_error;
    for (const Namespace &ns : NSS)
        xmlXPathRegisterNs(context.get(), BAD_CAST ns.prefix, BAD_CAST ns.uri);
    xmlXPathRegisterFuncNS(context.get(), BAD_CAST "match", BAD_CAST regexp_namespace, regexp_match);
    xmlXPathRegisterVariable(context.get(), BAD_CAST "expr",
                             xmlXPathNewString(reinterpret_cast<const xmlChar *>(expression.constData())));

    // Whatever libxml2 has to say during the evaluation stays off standard error too.
    ParseErrors evaluation_errors;
    XPathObject result;
    {
        const DiagnosticsGuard guard(evaluation_errors);
        result.reset(xmlXPathEval(BAD_CAST selection_query, context.get()));
    }
    if (state.query_error.empty())
        state.query_error = evaluation_errors.reason().toStdString();
    if (!state.pattern_error.empty())
        throw TesviraPatternError(QString::fromStdString(state.pattern_error));
    if (!result || result->type != XPATH_NODESET)
        throw std::runtime_error("Cannot evaluate the object selection: " +
                                 (state.query_error.empty() ? std::string("unknown error") : state.query_error));

    selection_warnings.clear();
    QStringList ids;
    // Every id in the order it first appears, drawn or not, and what carries it.
    struct Use {
        int elements = 0;
        bool first_drawn = false;
        bool any_drawn = false;
    };
    QStringList seen;
    QHash<QString, Use> uses;
    QStringList hidden;
    DrawnObjects drawn(document.get());
    // Read when the first object is checked: a selection of nothing needs no style sheet.
    std::optional<DisplayRules> rules;
    QHash<const xmlNode *, bool> display_known;
    int without_id = 0;
    int not_drawn = 0;
    const xmlNodeSetPtr nodes = result->nodesetval;
    const int count = nodes ? nodes->nodeNr : 0;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        const xmlNode *element = nodes->nodeTab[i];
        const xmlAttr *attribute = unqualified_id(element);
        const QString id = attribute ? attribute_value(attribute) : QString();
        const bool is_drawn = drawn.is_drawn(element);
        // Inkscape gives an id to the first element that carries it, drawn or not; the others are
        // renamed when the drawing is opened, so only the first can be asked for.
        Use *use = id.isEmpty() ? nullptr : &uses[id];
        const bool first = use && use->elements++ == 0;
        if (first) {
            seen << id;
            use->first_drawn = is_drawn;
        }
        if (!is_drawn) {
            ++not_drawn;
            continue;
        }
        if (!attribute) {
            ++without_id;
            continue;
        }
        // An empty id names nothing an export could ask for: such an element is no object.
        if (id.isEmpty())
            continue;
        use->any_drawn = true;
        if (!first)
            continue;
        ids << id;
        if (!rules)
            rules.emplace(style_sheets(style_elements, drawn));
        if (hidden_by_display(element, *rules, display_known))
            hidden << quoted(id);
    }
    if (not_drawn > 0) {
        selection_warnings << QStringLiteral("Left out %1 selected element(s) that are not drawn objects: the root svg "
                                             "element, anything inside defs, symbol, clipPath, mask, pattern or "
                                             "marker, text spans and non-graphic elements (gradients, filters, "
                                             "styles, metadata) cannot be exported on their own.")
                                  .arg(not_drawn);
    }
    if (without_id > 0) {
        selection_warnings << QStringLiteral("Left out %1 selected element(s) without an id attribute: only objects "
                                             "with an ID can be exported.")
                                  .arg(without_id);
    }
    for (const QString &id : seen) {
        const Use use = uses.value(id);
        if (use.elements < 2 || !use.any_drawn)
            continue;
        selection_warnings << (use.first_drawn
                                   ? QStringLiteral("The id %1 is used by %2 elements: only the first is exported.")
                                   : QStringLiteral("The id %1 is used by %2 elements: the first is not drawn, so "
                                                    "none is exported."))
                                  .arg(quoted(id), QString::number(use.elements));
    }
    if (!hidden.isEmpty()) {
        selection_warnings << QStringLiteral("Selected but hidden by display:none, on the object itself or on an "
                                             "element around it, so the export may come out empty: %1.")
                                  .arg(hidden.join(QStringLiteral(", ")));
    }
    return ids;
}
