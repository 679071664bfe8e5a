/*
 * Gathers in one walk of the parsed drawing what later lookups need: elements by id, their
 * document order, the parts kept for every document and the style sheet rules. read() calls itself
 * for child elements and hands each style sheet to add_sheet(), which files its rules under lookup
 * keys. read_declarations() looks separately at the document type declaration.
 * check_sheet_references() relies on a complete by_id, since an id not yet read would count as
 * lacking. All but the last can set blocker, and the first reason found stays.
 */
#include "engine/documents/documentindex.h"

#include "engine/documents/documentreferences.h"
#include "engine/documents/stylesheetcheck.h"
#include "engine/selection/xmlhandles.h"

#include <libxml/entities.h>
#include <libxml/hash.h>

#include <QFileInfo>

using namespace documents;
using selection::XmlString;

namespace {

QString element_text(const xmlNode *element)
{
    XmlString text(xmlNodeGetContent(element));
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text.get())) : QString();
}

struct EntityCheck {
    QString problem;
};

// Called by xmlHashScan for each declared entity. One whose content is not written in the
// declaration itself is a problem; the first one met is named.
void check_entity(void *payload, void *data, const xmlChar *)
{
    const auto *entity = static_cast<const xmlEntity *>(payload);
    auto *check = static_cast<EntityCheck *>(data);
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY && check->problem.isEmpty())
        check->problem = QStringLiteral("the drawing declares the external entity %1")
                             .arg(QString::fromUtf8(reinterpret_cast<const char *>(entity->name)));
}

}  // namespace

// Only sets the starting points; the tables stay empty until read() is called. root is computed
// from doc, so doc must stay declared before it in the struct.
ObjectDocuments::Index::Index(const xmlDoc *drawing, const QString &inputfile)
    : doc(const_cast<xmlDoc *>(drawing)),
      root(xmlDocGetRootElement(doc)),
      folder(QFileInfo(inputfile).absolutePath()),
      drawn(drawing)
{
}

void ObjectDocuments::Index::read(const xmlNode *element)
{
    // Numbers run parent first, then its children: a root gets 0, its first child 1, that child's
    // own child 2, the root's next child 3.
    order.insert(element, order.size());
    if (const xmlAttr *id = find_attribute(element, "id"))
        by_id[value_of(id)] << element;
    if (find_attribute(element, "base", "http://www.w3.org/XML/1998/namespace") && blocker.isEmpty())
        blocker = QStringLiteral("the drawing sets xml:base, which would resolve its references elsewhere");
    const bool top = element->parent == root;
    if (named(element, "style") && drawn.is_svg(element)) {
        always.push_back(element);
        sheet_texts << element_text(element);
        add_sheet(stylesheetcheck::read(sheet_texts.last()));
        return;
    }
    // A title or desc deeper down describes only its parent, so just those directly under the root
    // are kept. The walk still goes on below these elements, so ids inside them are found too.
    if ((top && (named(element, "metadata") || named(element, "title") || named(element, "desc")))
        || (named(element, "namedview") && in_namespace(element, sodipodi_namespace)) || named(element, "font")
        || named(element, "font-face") || named(element, "color-profile")) {
        always.push_back(element);
    }
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            read(child);
}

void ObjectDocuments::Index::read_declarations()
{
    const xmlDtd *dtd = doc->intSubset;
    if (!dtd)
        return;
    EntityCheck check;
    // The checks below overwrite this result, so attribute lists are reported before parameter
    // entities, and those before an external entity.
    if (dtd->entities)
        xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), check_entity, &check);
    if (dtd->pentities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->pentities)) > 0)
        check.problem = QStringLiteral("the drawing declares parameter entities");
    // Attribute defaults would be read from the declarations by one reader and not by another.
    if (dtd->attributes && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->attributes)) > 0)
        check.problem = QStringLiteral("the drawing declares attribute lists");
    if (!check.problem.isEmpty() && blocker.isEmpty())
        blocker = check.problem;
}

void ObjectDocuments::Index::add_sheet(const stylesheetcheck::Sheet &sheet)
{
    if (!sheet.problem.isEmpty() && blocker.isEmpty())
        blocker = sheet.problem;
    sheet_types += sheet.types;
    for (const stylesheetcheck::Rule &rule : sheet.rules) {
        const int r = sheet_rules.size();
        sheet_rules << rule;
        if (rule.selectors.isEmpty())
            unselected_references += rule.references;
        // A rule is entered once per selector: ".a, rect" as rule 5 gives (5, 0) under ".a" and
        // (5, 1) under "<rect". One key is enough because a matching element must carry every part
        // of the subject, but a hit is only a candidate and the rest of the selector still needs
        // checking.
        for (int k = 0; k < rule.selectors.size(); ++k) {
            const stylesheetcheck::Compound &subject = rule.selectors[k].subject;
            const QString key = !subject.ids.isEmpty()       ? QLatin1Char('#') + subject.ids.first()
                                : !subject.classes.isEmpty() ? QLatin1Char('.') + subject.classes.first()
                                : !subject.type.isEmpty()    ? QLatin1Char('<') + subject.type
                                                             : QStringLiteral("*");
            rules_by_key[key] << qMakePair(r, k);
        }
    }
}

void ObjectDocuments::Index::check_sheet_references()
{
    // The drawing shows nothing for such a paint either; no document can differ by it.
    QSet<QString> said;
    for (stylesheetcheck::Rule &rule : sheet_rules) {
        for (auto it = rule.references.begin(); it != rule.references.end();) {
            if (by_id.contains(*it)) {
                ++it;
                continue;
            }
            if (!said.contains(*it)) {
                said.insert(*it);
                warnings << QStringLiteral("a style sheet rule refers to #%1, which the drawing lacks").arg(*it);
            }
            // erase() already yields the next entry, which is why the loop header does not
            // advance.
            it = rule.references.erase(it);
        }
    }
    // These were copied before the pruning above, so they are collected again from the pruned
    // rules.
    unselected_references.clear();
    for (const stylesheetcheck::Rule &rule : sheet_rules)
        if (rule.selectors.isEmpty())
            unselected_references += rule.references;
}
