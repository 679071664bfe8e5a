/*
 * Loads one drawing into a libxml2 tree, then answers each pattern by running an XPath query with
 * a regular expression over the ids in it. The matched nodes are sorted in one pass into
 * exportable ids, labels, reasons for a blank picture and counts, and the counts become warnings
 * after the pass. The query, the drawn and hidden checks and the stored style elements all refer
 * to the one tree the parser owns. Each successful query replaces the mutable results, so they
 * belong to the latest one.
 */
#include "engine/selection/svgparser.h"

#include "engine/error.h"
#include "engine/selection/diagnosticsguard.h"
#include "engine/selection/drawnobjects.h"
#include "engine/selection/hiddenobjects.h"
#include "engine/selection/parseerrors.h"
#include "engine/selection/regexmatch.h"
#include "engine/selection/safexmlload.h"
#include "engine/selection/xmlattributes.h"
#include "engine/selection/xmlhandles.h"

#include <libxml/xpathInternals.h>

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

using namespace selection;

namespace {

// A group, link or switch with no shape, text, image or clone anywhere inside it: Inkscape finds no
// box to export.
bool draws_nothing(const xmlNode *element)
{
    static const char *const containers[] = {"g", "a", "switch"};
    static const char *const silent[] = {"title", "desc", "metadata"};
    // Taking the names by reference keeps them an array, so std::begin and std::end know its
    // length.
    const auto is = [](const xmlNode *node, const auto &names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&](const char *name) { return xmlStrEqual(node->name, BAD_CAST name); });
    };
    // Whatever is not a container counts as drawing something, so a rect or an unknown element
    // ends the search with false.
    if (!is(element, containers))
        return false;
    for (const xmlNode *child = element->children; child; child = child->next) {
        // Blank text and comments between the tags are skipped like titles: <g><title/><g/></g>
        // draws nothing, <g><g><rect/></g></g> does.
        if (child->type != XML_ELEMENT_NODE || is(child, silent))
            continue;
        if (!draws_nothing(child))
            return false;
    }
    return true;
}

QString container_kind(const xmlNode *element)
{
    // xmlGetNsProp returns an allocated copy, or null without the attribute, hence the owner and
    // the test. The layer test comes before the name because a layer is itself a g element.
    XmlString mode(xmlGetNsProp(element, BAD_CAST "groupmode", BAD_CAST "http://www.inkscape.org/namespaces/inkscape"));
    if (mode && xmlStrEqual(mode.get(), BAD_CAST "layer"))
        return QStringLiteral("layer");
    if (xmlStrEqual(element->name, BAD_CAST "g"))
        return QStringLiteral("group");
    return QString::fromUtf8(reinterpret_cast<const char *>(element->name));
}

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
    {"re", RegexMatch::namespace_uri},
};

// The pattern reaches the query only as the bound variable $expr: a quote or bracket in it can
// never change what the query means.
const char *const selection_query = "//*[re:match(@id, $expr, 'g')]";

QString quoted(const QString &id) { return QLatin1Char('"') + id + QLatin1Char('"'); }

// The label the drawing's editor shows for the object; only the inkscape namespace's counts.
QString inkscape_label(const xmlNode *element)
{
    // The namespace is compared by its address, not its prefix, so a drawing may bind any prefix
    // to it.
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        if (attribute->ns && attribute->ns->href && xmlStrEqual(attribute->name, BAD_CAST "label")
            && xmlStrEqual(attribute->ns->href, BAD_CAST "http://www.inkscape.org/namespaces/inkscape"))
            return attribute_value(attribute);
    }
    return QString();
}

}  // namespace

void SVGParser::DocumentDeleter::operator()(_xmlDoc *doc) const { xmlFreeDoc(doc); }

SVGParser::SVGParser(const QString &inputfile)
{
    const QFileInfo info(inputfile);
    if (!info.exists() || !info.isFile())
        throw TesviraFileNotFoundError(QString(), info.exists() ? Refusal::InputNotFile : Refusal::InputMissing);

    LoadedXml loaded = safe_xml_load(inputfile);
    // Ownership passes to this parser without copying the tree, so the node pointers taken over
    // next still point into it.
    document.reset(loaded.document.release());
    style_elements = std::move(loaded.style_elements);
}

SVGParser::~SVGParser() = default;

QStringList SVGParser::get_objects_by_id(const QString &pattern) const
{
    // The brackets keep an alternation together as one group: rect|path becomes (rect|path).
    // libxml2 strings are UTF-8.
    const QByteArray expression = (QLatin1Char('(') + pattern + QLatin1Char(')')).toUtf8();

    // Declared before the context, so it outlives the context it is registered into: locals are
    // destroyed in reverse order.
    RegexMatch re_match;
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document.get()));
    if (!context)
        throw std::bad_alloc();
    re_match.register_into(context.get());
    for (const Namespace &ns : NSS)
        xmlXPathRegisterNs(context.get(), BAD_CAST ns.prefix, BAD_CAST ns.uri);
    // The context takes over the string object and frees it along with itself.
    xmlXPathRegisterVariable(context.get(), BAD_CAST "expr",
                             xmlXPathNewString(reinterpret_cast<const xmlChar *>(expression.constData())));

    // Whatever libxml2 has to say during the evaluation stays off standard error too.
    ParseErrors evaluation_errors;
    // Declared outside the block, so the result survives while the guard ends right after the
    // evaluation.
    XPathObject result;
    {
        const DiagnosticsGuard guard(evaluation_errors);
        result.reset(xmlXPathEval(BAD_CAST selection_query, context.get()));
    }
    std::string query_error = re_match.query_error();
    if (query_error.empty())
        query_error = evaluation_errors.reason().toStdString();
    // Tested before the result, so a bad expression is reported as a pattern error even when the
    // evaluation failed too.
    if (!re_match.pattern_error().empty())
        throw TesviraPatternError(QString::fromStdString(re_match.pattern_error()));
    if (!result || result->type != XPATH_NODESET)
        throw std::runtime_error("Cannot evaluate the object selection: "
                                 + (query_error.empty() ? std::string("unknown error") : query_error));

    // Cleared only once the query has succeeded: after a throw above, the results of the previous
    // selection remain.
    selection_warnings.clear();
    selection_labels.clear();
    selection_blank.clear();
    QStringList ids;
    // Every id in the order it first appears, drawn or not, and what carries it.
    struct Use {
        int elements = 0;
        bool first_drawn = false;
        bool any_drawn = false;
    };
    // QHash keeps no order, so this list remembers the order in which the warnings about shared
    // ids are given.
    QStringList seen;
    QHash<QString, Use> uses;
    QStringList hidden;
    DrawnObjects drawn(document.get());
    // Read when the first object is checked: a selection of nothing needs no style sheet.
    std::optional<HiddenObjects> hidden_objects;
    int without_id = 0;
    int not_drawn = 0;
    const xmlNodeSetPtr nodes = result->nodesetval;
    // An empty selection may come with a null node set.
    const int count = nodes ? nodes->nodeNr : 0;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        const xmlNode *element = nodes->nodeTab[i];
        // The query does not require an id: without one, @id hands re:match an empty node set, so
        // attribute can be null here.
        const xmlAttr *attribute = unqualified_id(element);
        const QString id = attribute ? attribute_value(attribute) : QString();
        const bool is_drawn = drawn.is_drawn(element);
        // Inkscape gives an id to the first element that carries it, drawn or not; the others are
        // renamed when the drawing is opened, so only the first can be asked for.
        Use *use = id.isEmpty() ? nullptr : &uses[id];
        // Counts this use and tells whether it was the first: three elements with one id leave
        // elements at 3, and first is true once.
        const bool first = use && use->elements++ == 0;
        if (first) {
            seen << id;
            use->first_drawn = is_drawn;
        }
        // Comes after the counting, so an undrawn element still claims its id, and before the id
        // test, so an undrawn element without an id is counted once.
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
        // Set before repeats are skipped: a drawn second element must be known for the warning
        // that none is exported.
        use->any_drawn = true;
        if (!first)
            continue;
        ids << id;
        const QString label = inkscape_label(element);
        if (!label.isEmpty())
            selection_labels.insert(id, label);
        if (!hidden_objects)
            hidden_objects.emplace(style_elements, drawn);
        // Hidden is tested first, so a hidden empty group is reported as hidden. Either way its id
        // stays in the returned list.
        if (hidden_objects->is_hidden(element)) {
            hidden << quoted(id);
            selection_blank.insert(id, QStringLiteral("it is hidden by display:none"));
        } else if (draws_nothing(element)) {
            selection_blank.insert(id, QStringLiteral("it is an empty %1").arg(container_kind(element)));
        }
    }
    if (not_drawn > 0) {
        selection_warnings << QStringLiteral(
                                  "Left out %1 selected element(s) that are not drawn objects: the root svg "
                                  "element, anything inside defs, symbol, clipPath, mask, pattern or "
                                  "marker, text spans and non-graphic elements (gradients, filters, "
                                  "styles, metadata) cannot be exported on their own.")
                                  .arg(not_drawn);
    }
    if (without_id > 0) {
        selection_warnings << QStringLiteral(
                                  "Left out %1 selected element(s) without an id attribute: only objects "
                                  "with an ID can be exported.")
                                  .arg(without_id);
    }
    for (const QString &id : seen) {
        const Use use = uses.value(id);
        // Repeats among undrawn elements alone, such as two gradients, get no warning, as no
        // object is affected.
        if (use.elements < 2 || !use.any_drawn)
            continue;
        selection_warnings << (use.first_drawn
                                   ? QStringLiteral("The id %1 is used by %2 elements: only the first is exported.")
                                   : QStringLiteral("The id %1 is used by %2 elements: the first is not drawn, so "
                                                    "none is exported."))
                                  .arg(quoted(id), QString::number(use.elements));
    }
    if (!hidden.isEmpty()) {
        selection_warnings << QStringLiteral(
                                  "Selected but hidden by display:none, on the object itself or on an "
                                  "element around it, so the export may come out empty: %1.")
                                  .arg(hidden.join(QStringLiteral(", ")));
    }
    return ids;
}
