#include "engine/selection/safexmlload.h"

#include "engine/error.h"
#include "engine/selection/diagnosticsguard.h"
#include "engine/selection/entitybudget.h"
#include "engine/selection/parseerrors.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QFile>

#include <new>

namespace selection {

namespace {

// No network, no external DTD or entity loading, entities left unexpanded and libxml2's
// expansion limits kept on: a hostile drawing can neither read local files nor blow up memory.
const int parse_options = XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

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

[[noreturn]] void fail_parse(const QString &message) { throw TesviraParseError(message); }

// Whether a node hangs in the document's tree, rather than in an entity's replacement text that
// the tree only refers to.
bool in_tree(const xmlNode *node)
{
    while (node->parent)
        node = node->parent;
    return node->type == XML_DOCUMENT_NODE;
}

}  // namespace

LoadedXml safe_xml_load(const QString &inputfile)
{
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
    LoadedXml loaded;
    loaded.document.reset(xmlCtxtReadFile(context.get(), path.constData(), nullptr, parse_options));
    if (!loaded.document) {
        QString message = errors.reason();
        if (message.isEmpty())
            message = QStringLiteral("%1: the file is not a well-formed XML document").arg(inputfile);
        fail_parse(message);
    }
    for (const xmlNode *style : notes.style_elements)
        if (in_tree(style))
            loaded.style_elements.push_back(style);
    if (!EntityBudget::ids_expand_within_budget(loaded.document.get())) {
        loaded.document.reset();
        fail_parse(QStringLiteral("%1: the id attributes expand to more than %2 bytes through entity references")
                       .arg(inputfile)
                       .arg(EntityBudget::limit));
    }
    return loaded;
}

}  // namespace selection
