#include "engine/documents/objectdocuments.h"

#include "engine/documents/stylesheetcheck.h"
#include "engine/files/stagedfile.h"
#include "engine/selection/drawnobjects.h"
#include "engine/selection/xmlhandles.h"

#include <libxml/entities.h>
#include <libxml/hash.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <exception>

using selection::DrawnObjects;
using selection::XmlDocument;
using selection::XmlString;

namespace {

const char *const xlink_namespace = "http://www.w3.org/1999/xlink";
const char *const sodipodi_namespace = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";
const char *const inkscape_namespace = "http://www.inkscape.org/namespaces/inkscape";

bool named(const xmlNode *element, const char *name) { return xmlStrEqual(element->name, BAD_CAST name); }

bool in_namespace(const xmlNode *element, const char *uri)
{
    return element->ns && xmlStrEqual(element->ns->href, BAD_CAST uri);
}

QString value_of(const xmlAttr *attribute)
{
    XmlString value(xmlNodeListGetString(attribute->doc, attribute->children, 1));
    return value ? QString::fromUtf8(reinterpret_cast<const char *>(value.get())) : QString();
}

const xmlAttr *find_attribute(const xmlNode *element, const char *name, const char *uri = nullptr)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        if (!xmlStrEqual(attribute->name, BAD_CAST name))
            continue;
        if (uri ? attribute->ns && xmlStrEqual(attribute->ns->href, BAD_CAST uri) : !attribute->ns)
            return attribute;
    }
    return nullptr;
}

bool is_href(const xmlAttr *attribute)
{
    return xmlStrEqual(attribute->name, BAD_CAST "href")
           && (!attribute->ns || xmlStrEqual(attribute->ns->href, BAD_CAST xlink_namespace));
}

// The element's href, xlink:href when both are there as Inkscape reads them.
const xmlAttr *href_of(const xmlNode *element)
{
    const xmlAttr *xlink = find_attribute(element, "href", xlink_namespace);
    return xlink ? xlink : find_attribute(element, "href");
}

// Elements whose href names a file to draw: a relative one is resolved against the drawing's folder.
bool draws_file(const xmlNode *element) { return named(element, "image") || named(element, "feImage"); }

bool inside(const xmlNode *node, const xmlNode *ancestor)
{
    for (const xmlNode *n = node; n; n = n->parent)
        if (n == ancestor)
            return true;
    return false;
}

bool has_scheme(const QString &reference)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(reference).hasMatch();
}

bool is_relative_file(const QString &reference)
{
    return !reference.isEmpty() && !reference.startsWith(QLatin1Char('#')) && !reference.startsWith(QLatin1Char('/'))
           && !has_scheme(reference);
}

// The references an element makes to others of the drawing, and what it refers to that a document
// of its own cannot carry.
struct References {
    QStringList ids;
    QString problem;

    void fail(const QString &why)
    {
        if (problem.isEmpty())
            problem = why;
    }
};

// A local fragment is "#id"; anything else in a url() would be resolved against the drawing's own
// place, which a document elsewhere does not share.
void add_urls(const QString &text, References &refs)
{
    for (const QString &target : stylesheetcheck::urls_in(text)) {
        if (target.startsWith(QLatin1Char('#')) && target.size() > 1)
            refs.ids << target.mid(1);
        else
            refs.fail(QStringLiteral("it refers to url(%1), outside the drawing").arg(target));
    }
}

void scan_attributes(const xmlNode *element, References &refs)
{
    const bool is_link = named(element, "a");
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        const QString value = value_of(attribute);
        if (is_href(attribute)) {
            // A link leads the reader elsewhere; it draws nothing.
            if (is_link || value.isEmpty())
                continue;
            if (value.startsWith(QLatin1Char('#')))
                refs.ids << value.mid(1);
            else if (!draws_file(element) || value.startsWith(QLatin1String("data:"))) {
                if (!draws_file(element))
                    refs.fail(QStringLiteral("it refers to %1, outside the drawing").arg(value));
            }
            continue;
        }
        if (attribute->ns
            && (xmlStrEqual(attribute->ns->href, BAD_CAST inkscape_namespace)
                || xmlStrEqual(attribute->ns->href, BAD_CAST sodipodi_namespace))) {
            // Path effects, connectors and perspectives name their definitions as "#id", several
            // of them joined by ";". Labels are the user's words.
            if (xmlStrEqual(attribute->name, BAD_CAST "label"))
                continue;
            for (const QString &part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString trimmed = part.trimmed();
                if (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('#')) && !trimmed.contains(QLatin1Char(' ')))
                    refs.ids << trimmed.mid(1);
            }
            continue;
        }
        if (value.contains(QLatin1String("url("), Qt::CaseInsensitive))
            add_urls(value, refs);
    }
}

void scan_subtree(const xmlNode *element, References &refs)
{
    scan_attributes(element, refs);
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            scan_subtree(child, refs);
}

QString element_text(const xmlNode *element)
{
    XmlString text(xmlNodeGetContent(element));
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text.get())) : QString();
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

struct EntityCheck {
    QString problem;
};

void check_entity(void *payload, void *data, const xmlChar *)
{
    const auto *entity = static_cast<const xmlEntity *>(payload);
    auto *check = static_cast<EntityCheck *>(data);
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY && check->problem.isEmpty())
        check->problem = QStringLiteral("the drawing declares the external entity %1")
                             .arg(QString::fromUtf8(reinterpret_cast<const char *>(entity->name)));
}

void copy_entity(void *payload, void *data, const xmlChar *)
{
    const auto *entity = static_cast<const xmlEntity *>(payload);
    xmlAddDocEntity(static_cast<xmlDoc *>(data), entity->name, entity->etype, entity->ExternalID, entity->SystemID,
                    entity->content);
}

}  // namespace

struct ObjectDocuments::Index {
    Index(const xmlDoc *drawing, const QString &inputfile)
        : doc(const_cast<xmlDoc *>(drawing)),
          root(xmlDocGetRootElement(doc)),
          folder(QFileInfo(inputfile).absolutePath()),
          drawn(drawing)
    {
    }

    xmlDoc *doc;
    xmlNode *root;
    QString folder;
    // Elements by id in document order; Inkscape keeps the id of the first only.
    QHash<QString, QVector<const xmlNode *>> by_id;
    QHash<const xmlNode *, int> order;
    // Kept in every document: the style sheets, the page's settings, metadata and what is found
    // by name rather than by id (fonts, colour profiles).
    std::vector<const xmlNode *> always;
    QStringList sheet_references;
    QSet<QString> sheet_types;
    // Why no object of the drawing can have a document of its own.
    QString blocker;
    // Remembers the parents it has looked at; make() is not for several threads at once.
    mutable DrawnObjects drawn;

    void read(const xmlNode *element);
    void read_declarations();
};

void ObjectDocuments::Index::read(const xmlNode *element)
{
    order.insert(element, order.size());
    if (const xmlAttr *id = find_attribute(element, "id"))
        by_id[value_of(id)] << element;
    if (find_attribute(element, "base", "http://www.w3.org/XML/1998/namespace") && blocker.isEmpty())
        blocker = QStringLiteral("the drawing sets xml:base, which would resolve its references elsewhere");
    const bool top = element->parent == root;
    if (named(element, "style") && drawn.is_svg(element)) {
        always.push_back(element);
        const stylesheetcheck::Sheet sheet = stylesheetcheck::read(element_text(element));
        if (!sheet.problem.isEmpty() && blocker.isEmpty())
            blocker = sheet.problem;
        sheet_references += sheet.references;
        sheet_types += sheet.types;
        return;
    }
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

ObjectDocuments::ObjectDocuments(const _xmlDoc *drawing, const QString &inputfile)
    : index(std::make_unique<Index>(drawing, inputfile))
{
    if (!index->root) {
        index->blocker = QStringLiteral("the drawing has no root element");
        return;
    }
    index->read_declarations();
    // A style sheet linked from outside the tree would be looked for next to the document.
    for (const xmlNode *node = index->doc->children; node; node = node->next)
        if (node->type == XML_PI_NODE && named(node, "xml-stylesheet"))
            index->blocker = QStringLiteral("the drawing links a style sheet from outside it");
    index->read(index->root);
}

ObjectDocuments::~ObjectDocuments() = default;

namespace {

// One object's document while it is put together.
class Builder
{
public:
    Builder(const ObjectDocuments::Index &index) : ix(index) {}

    ObjectDocuments::Made make(const QString &id);

private:
    QString choose(const QString &id);
    QString follow(References refs);
    QString replace_use();
    xmlNode *clone(const xmlNode *node, xmlNode *parent, bool deep);
    void emit_children(const xmlNode *from, xmlNode *to);
    xmlNode *emit_object(xmlNode *to);
    void rewrite_files(xmlNode *element);
    QString repeated_id(const xmlNode *element, QSet<QString> &seen) const;

    const ObjectDocuments::Index &ix;
    const xmlNode *object = nullptr;
    // What a selected clone shows, drawn in its place.
    const xmlNode *shown = nullptr;
    std::vector<const xmlNode *> around;
    QSet<const xmlNode *> whole;
    QSet<const xmlNode *> path;
    std::vector<const xmlNode *> moved;
    XmlDocument out;
};

QString Builder::choose(const QString &id)
{
    const QVector<const xmlNode *> carriers = ix.by_id.value(id);
    if (carriers.isEmpty())
        return QStringLiteral("no element has the id");
    object = carriers.first();
    for (const xmlNode *p = object->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        around.push_back(p);
        // A switch draws the first of its children that fits: leaving the others out could
        // change which one that is.
        if (named(p, "switch"))
            return QStringLiteral("it lies inside a switch element");
    }
    return QString();
}

QString Builder::replace_use()
{
    const xmlAttr *href = href_of(object);
    const QString target = href ? value_of(href) : QString();
    if (!target.startsWith(QLatin1Char('#')))
        return QStringLiteral("it is a clone of %1, outside the drawing").arg(quoted(target));
    const QVector<const xmlNode *> carriers = ix.by_id.value(target.mid(1));
    if (carriers.size() != 1)
        return QStringLiteral("it is a clone of %1, which %2 elements carry").arg(target).arg(carriers.size());
    shown = carriers.first();
    if (inside(object, shown))
        return QStringLiteral("it is a clone of an element around it");
    // A nested viewport or a symbol with a view box scales by the clone's width and height.
    if (named(shown, "svg"))
        return QStringLiteral("it is a clone of an svg element");
    if (named(shown, "symbol")) {
        for (const char *sizing : {"viewBox", "x", "y", "width", "height", "refX", "refY"})
            if (find_attribute(shown, sizing))
                return QStringLiteral("it is a clone of a symbol with its own %1").arg(QLatin1String(sizing));
    }
    // The clone becomes a group: rules for one type or the other would then apply differently.
    for (const char *type : {"use", "g", "symbol"})
        if (ix.sheet_types.contains(QLatin1String(type)))
            return QStringLiteral("a style sheet rule selects %1 elements").arg(QLatin1String(type));
    static const QRegularExpression plain(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?(px)?\\s*$"));
    for (const char *offset : {"x", "y"}) {
        const xmlAttr *attribute = find_attribute(object, offset);
        if (attribute && !plain.match(value_of(attribute)).hasMatch())
            return QStringLiteral("its %1 is not a plain number").arg(QLatin1String(offset));
    }
    return QString();
}

QString Builder::follow(References refs)
{
    for (int i = 0; i < refs.ids.size(); ++i) {
        if (!refs.problem.isEmpty())
            return refs.problem;
        const QString &id = refs.ids[i];
        const QVector<const xmlNode *> carriers = ix.by_id.value(id);
        if (carriers.isEmpty())
            return QStringLiteral("it refers to #%1, which the drawing lacks").arg(id);
        if (carriers.size() > 1)
            return QStringLiteral("it refers to #%1, which %2 elements carry").arg(id).arg(carriers.size());
        const xmlNode *node = carriers.first();
        if (inside(node, object) || (shown && inside(node, shown)))
            continue;
        if (node == ix.root || std::find(around.begin(), around.end(), node) != around.end())
            return QStringLiteral("it refers to #%1, an element around it").arg(id);
        if (whole.contains(node))
            continue;
        whole.insert(node);
        scan_subtree(node, refs);
    }
    return refs.problem;
}

xmlNode *Builder::clone(const xmlNode *node, xmlNode *parent, bool deep)
{
    xmlNode *copy = nullptr;
    if (xmlDOMWrapCloneNode(nullptr, ix.doc, const_cast<xmlNode *>(node), &copy, out.get(), parent, deep ? 1 : 0, 0)
            != 0
        || !copy)
        throw std::bad_alloc();
    if (parent)
        xmlAddChild(parent, copy);
    return copy;
}

xmlNode *Builder::emit_object(xmlNode *to)
{
    if (!shown)
        return clone(object, to, true);
    // The clone unlinked: a group with the clone's own attributes, its offset added to its
    // transform, holding a copy of what it shows.
    xmlNode *group = clone(object, to, false);
    xmlNodeSetName(group, BAD_CAST "g");
    QString transform;
    if (const xmlAttr *own = find_attribute(object, "transform"))
        transform = value_of(own);
    const xmlAttr *x = find_attribute(object, "x");
    const xmlAttr *y = find_attribute(object, "y");
    QString dx = x ? value_of(x).trimmed().remove(QLatin1String("px")) : QStringLiteral("0");
    QString dy = y ? value_of(y).trimmed().remove(QLatin1String("px")) : QStringLiteral("0");
    if (dx.toDouble() != 0 || dy.toDouble() != 0)
        transform = (transform.trimmed() + QStringLiteral(" translate(%1,%2)").arg(dx, dy)).trimmed();
    for (const char *gone : {"x", "y", "width", "height", "transform"})
        xmlUnsetProp(group, BAD_CAST gone);
    for (xmlAttr *attribute = group->properties; attribute;) {
        xmlAttr *next = attribute->next;
        if (is_href(attribute))
            xmlRemoveProp(attribute);
        attribute = next;
    }
    if (!transform.isEmpty())
        xmlSetProp(group, BAD_CAST "transform", BAD_CAST transform.toUtf8().constData());
    xmlNode *content = clone(shown, group, true);
    if (named(content, "symbol"))
        xmlNodeSetName(content, BAD_CAST "g");
    return group;
}

void Builder::emit_children(const xmlNode *from, xmlNode *to)
{
    for (const xmlNode *child = from->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (child == object)
            emit_object(to);
        else if (whole.contains(child))
            clone(child, to, true);
        else if (path.contains(child))
            emit_children(child, clone(child, to, false));
    }
}

void Builder::rewrite_files(xmlNode *element)
{
    if (draws_file(element)) {
        for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
            if (!is_href(attribute))
                continue;
            const QString value = value_of(attribute);
            if (!is_relative_file(value))
                continue;
            const QUrl base = QUrl::fromLocalFile(ix.folder + QLatin1Char('/'));
            const QString resolved = base.resolved(QUrl(value)).toString(QUrl::FullyEncoded);
            xmlSetNsProp(element, attribute->ns, BAD_CAST "href", BAD_CAST resolved.toUtf8().constData());
        }
    }
    for (xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            rewrite_files(child);
}

QString Builder::repeated_id(const xmlNode *element, QSet<QString> &seen) const
{
    if (const xmlAttr *id = find_attribute(element, "id")) {
        const QString value = value_of(id);
        if (seen.contains(value))
            return value;
        seen.insert(value);
    }
    for (const xmlNode *child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const QString repeated = repeated_id(child, seen);
        if (!repeated.isNull())
            return repeated;
    }
    return QString();
}

ObjectDocuments::Made Builder::make(const QString &id)
{
    if (!ix.blocker.isEmpty())
        return {{}, ix.blocker};
    QString reason = choose(id);
    if (reason.isEmpty() && named(object, "use"))
        reason = replace_use();
    if (!reason.isEmpty())
        return {{}, reason};

    // What the object needs, from itself, the elements around it and every sheet.
    References refs;
    refs.ids = ix.sheet_references;
    scan_attributes(ix.root, refs);
    for (const xmlNode *p : around)
        scan_attributes(p, refs);
    if (shown) {
        References own;
        scan_attributes(object, own);
        // The clone's own link is gone once it is unlinked; what it shows is drawn in place.
        own.ids.removeAll(value_of(href_of(object)).mid(1));
        refs.ids += own.ids;
        refs.fail(own.problem);
        scan_subtree(shown, refs);
    } else {
        scan_subtree(object, refs);
    }
    for (const xmlNode *node : ix.always)
        if (!inside(node, object))
            scan_subtree(node, refs);
    reason = follow(refs);
    if (!reason.isEmpty())
        return {{}, reason};
    for (const xmlNode *node : ix.always)
        whole.insert(node);

    // Each definition once: one inside another comes with it.
    QSet<const xmlNode *> nested;
    for (const xmlNode *node : qAsConst(whole)) {
        if (inside(node, object))
            nested.insert(node);
        for (const xmlNode *p = node->parent; p; p = p->parent)
            if (whole.contains(p))
                nested.insert(node);
    }
    for (const xmlNode *node : qAsConst(nested))
        whole.remove(node);
    // A drawn element that the object refers to (the original of a clone) goes in as a definition:
    // in its place it would be drawn, and a clone draws it without the groups around it anyway.
    for (const xmlNode *node : qAsConst(whole)) {
        if (ix.drawn.is_drawn(node)) {
            moved.push_back(node);
            continue;
        }
        for (const xmlNode *p = node->parent; p && p != ix.root; p = p->parent)
            path.insert(p);
    }
    for (const xmlNode *node : moved)
        whole.remove(node);
    for (const xmlNode *p : around)
        path.insert(p);
    std::sort(moved.begin(), moved.end(),
              [this](const xmlNode *a, const xmlNode *b) { return ix.order.value(a) < ix.order.value(b); });

    out.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (const xmlDtd *dtd = ix.doc->intSubset) {
        xmlCreateIntSubset(out.get(), dtd->name, dtd->ExternalID, dtd->SystemID);
        if (dtd->entities)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), copy_entity, out.get());
    }
    xmlNode *root = clone(ix.root, nullptr, false);
    xmlDocSetRootElement(out.get(), root);
    if (!moved.empty()) {
        xmlNode *defs = xmlNewChild(root, root->ns, BAD_CAST "defs", nullptr);
        for (const xmlNode *node : moved)
            clone(node, defs, true);
    }
    emit_children(ix.root, root);
    rewrite_files(root);

    QSet<QString> seen;
    const QString repeated = repeated_id(root, seen);
    if (!repeated.isNull())
        return {{}, QStringLiteral("the id %1 would appear twice in its document").arg(quoted(repeated))};

    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(out.get(), &bytes, &size, "UTF-8", 0);
    const XmlString owned(bytes);
    if (!bytes)
        throw std::bad_alloc();
    return {QByteArray(reinterpret_cast<const char *>(bytes), size), QString()};
}

}  // namespace

ObjectDocuments::Made ObjectDocuments::make(const QString &id) const { return Builder(*index).make(id); }

ObjectDocuments::Written ObjectDocuments::write_all(const QStringList &ids, const QString &folder) const
{
    Written written;
    const bool usable = QDir().mkpath(folder);
    for (int i = 0; i < ids.size(); ++i) {
        const QString &id = ids[i];
        Made made;
        try {
            if (!usable)
                throw std::runtime_error(QStringLiteral("cannot create %1").arg(folder).toStdString());
            made = make(id);
            if (!made.bytes.isEmpty()) {
                const QString path = folder + QStringLiteral("/%1.svg").arg(i + 1, 6, 10, QLatin1Char('0'));
                StagedFile file(path);
                file.write(made.bytes);
                file.commit();
                written.documents.insert(id, path);
                continue;
            }
        } catch (const std::exception &error) {
            made.reason = QStringLiteral("its document cannot be written: %1").arg(QString::fromUtf8(error.what()));
        }
        written.whole_drawing << qMakePair(id, made.reason);
    }
    return written;
}
