#include "engine/documents/documentbuilder.h"

#include "engine/documents/stylesheetcheck.h"
#include "engine/documents/svgtransform.h"
#include "engine/render/toolcommands.h"

#include <libxml/entities.h>
#include <libxml/hash.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <new>

using namespace documents;
using selection::XmlString;

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

void copy_entity(void *payload, void *data, const xmlChar *)
{
    const auto *entity = static_cast<const xmlEntity *>(payload);
    xmlAddDocEntity(static_cast<xmlDoc *>(data), entity->name, entity->etype, entity->ExternalID, entity->SystemID,
                    entity->content);
}

// A mask, clip or filter on the element itself, as an attribute or in its style.
bool carries_effect(const xmlNode *element)
{
    for (const char *name : {"mask", "clip-path", "filter"}) {
        const xmlAttr *attribute = find_attribute(element, name);
        if (attribute && value_of(attribute).contains(QLatin1String("url("), Qt::CaseInsensitive))
            return true;
    }
    static const QRegularExpression effect(QStringLiteral("(^|;)\\s*(mask|clip-path|filter)\\s*:\\s*url\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    const xmlAttr *style = find_attribute(element, "style");
    return style && effect.match(value_of(style)).hasMatch();
}

bool uses_effect(const xmlNode *element)
{
    if (carries_effect(element))
        return true;
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && uses_effect(child))
            return true;
    return false;
}

// Whether element carries what compound asks for.
bool fits(const stylesheetcheck::Compound &compound, const xmlNode *element)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const xmlAttr *id = find_attribute(element, "id");
    const xmlAttr *classes = find_attribute(element, "class");
    QSet<QString> attributes;
    for (const xmlAttr *a = element->properties; a; a = a->next)
        attributes.insert(QString::fromUtf8(reinterpret_cast<const char *>(a->name)));
    return stylesheetcheck::could_match(compound, QString::fromUtf8(reinterpret_cast<const char *>(element->name)),
                                        classes ? value_of(classes).split(space, Qt::SkipEmptyParts) : QStringList(),
                                        id ? value_of(id) : QString(), attributes);
}

// Whether the compounds of selector's context up to last fit the ancestors of element, which the
// compound right of them fits. A nearer ancestor that fails further left leaves a farther one.
bool context_fits(const stylesheetcheck::Selector &selector, int last, const xmlNode *element)
{
    if (last < 0)
        return true;
    const auto parent = [](const xmlNode *node) {
        return node->parent && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
    };
    const xmlNode *up = parent(element);
    if (selector.combinators[last] == QLatin1Char('>'))
        return up && fits(selector.context[last], up) && context_fits(selector, last - 1, up);
    for (; up; up = parent(up))
        if (fits(selector.context[last], up) && context_fits(selector, last - 1, up))
            return true;
    return false;
}

// Whether subject could be what element or anything in it is, as far as its last compound tells.
bool could_style_within(const stylesheetcheck::Compound &subject, const xmlNode *element)
{
    if (fits(subject, element))
        return true;
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && could_style_within(subject, child))
            return true;
    return false;
}

}  // namespace

QString DocumentBuilder::own_transform() const
{
    QString transform;
    if (const xmlAttr *own = find_attribute(object, "transform"))
        transform = value_of(own).trimmed();
    if (!shown)
        return transform;
    // A clone's offset is a translation after its transform.
    const xmlAttr *x = find_attribute(object, "x");
    const xmlAttr *y = find_attribute(object, "y");
    const QString dx = x ? value_of(x).trimmed().remove(QLatin1String("px")) : QStringLiteral("0");
    const QString dy = y ? value_of(y).trimmed().remove(QLatin1String("px")) : QStringLiteral("0");
    if (dx.toDouble() != 0 || dy.toDouble() != 0)
        transform = (transform + QStringLiteral(" translate(%1,%2)").arg(dx, dy)).trimmed();
    return transform;
}

bool DocumentBuilder::effects_under_transform() const
{
    if (!object)
        return false;
    const bool transformed = !own_transform().isEmpty()
                             || std::any_of(around.begin(), around.end(), [this](const xmlNode *p) {
                                    return p != ix.root && find_attribute(p, "transform");
                                });
    return transformed && (uses_effect(shown ? shown : object) || (shown && carries_effect(object)));
}

void DocumentBuilder::fold_transforms()
{
    // Inkscape 1.2 writes a mask into a PDF or EPS leaving out the translation of the masked
    // element's own transform and the scale of the groups around it: under a group that scales it
    // down the files show a corner of the object. The same place on the page from a translation on
    // the groups alone and the rest of the transform on the object comes out right. A group's own
    // mask, clip or filter lies in the group's coordinates, which must then stay as they are.
    if (!effects_under_transform())
        return;
    SvgTransform total;
    for (auto p = around.rbegin(); p != around.rend(); ++p) {
        if (*p == ix.root)
            continue;
        if (carries_effect(*p))
            return;
        if (const xmlAttr *transform = find_attribute(*p, "transform")) {
            const std::optional<SvgTransform> step = SvgTransform::parse(value_of(transform));
            if (!step)
                return;
            total = total * *step;
        }
    }
    const std::optional<SvgTransform> own = SvgTransform::parse(own_transform());
    if (!own)
        return;
    total = total * *own;
    folded = total.linear().text();
    if (total.dx() != 0 || total.dy() != 0)
        folded_shift = QStringLiteral("translate(%1,%2)")
                           .arg(QString::number(total.dx(), 'g', 17), QString::number(total.dy(), 'g', 17));
}

QString DocumentBuilder::choose(const QString &id)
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

QString DocumentBuilder::replace_use()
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
    // The clone becomes a group: rules for one type or the other would then apply differently, to
    // it or, through it, to what it shows.
    static const QRegularExpression changed_type(QStringLiteral("(^|[\\s>+~(,])(use|g|symbol)(?=$|[.#:\\[\\s>+~),])"),
                                                 QRegularExpression::CaseInsensitiveOption);
    for (const stylesheetcheck::Rule &rule : ix.sheet_rules) {
        for (const stylesheetcheck::Selector &selector : rule.selectors) {
            const QRegularExpressionMatch named_type = changed_type.match(selector.text);
            if (!named_type.hasMatch())
                continue;
            const QString type = named_type.captured(2).toLower();
            if (selector.subject.type == QLatin1String("use") || selector.subject.type == QLatin1String("g")
                || selector.subject.type == QLatin1String("symbol") || could_style_within(selector.subject, shown))
                return QStringLiteral("a style sheet rule selects %1 elements").arg(type);
        }
    }
    static const QRegularExpression plain(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?(px)?\\s*$"));
    for (const char *offset : {"x", "y"}) {
        const xmlAttr *attribute = find_attribute(object, offset);
        if (attribute && !plain.match(value_of(attribute)).hasMatch())
            return QStringLiteral("its %1 is not a plain number").arg(QLatin1String(offset));
    }
    return QString();
}

QString DocumentBuilder::style(const xmlNode *element, References &refs, bool deep)
{
    const QString type = QString::fromUtf8(reinterpret_cast<const char *>(element->name));
    const xmlAttr *id_attribute = find_attribute(element, "id");
    const QString id = id_attribute ? value_of(id_attribute) : QString();
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const xmlAttr *class_attribute = find_attribute(element, "class");
    const QStringList classes = class_attribute ? value_of(class_attribute).split(space, Qt::SkipEmptyParts)
                                                : QStringList();
    QStringList keys{QStringLiteral("*"), QLatin1Char('<') + type.toLower()};
    if (!id.isEmpty())
        keys << QLatin1Char('#') + id;
    for (const QString &name : classes)
        keys << QLatin1Char('.') + name;
    QSet<QString> attributes;
    bool attributes_read = false;
    for (const QString &key : keys) {
        const auto found = ix.rules_by_key.constFind(key);
        if (found == ix.rules_by_key.cend())
            continue;
        for (const auto &[r, k] : *found) {
            const stylesheetcheck::Selector &selector = ix.sheet_rules[r].selectors[k];
            if (!selector.subject.attributes.isEmpty() && !attributes_read) {
                for (const xmlAttr *a = element->properties; a; a = a->next)
                    attributes.insert(QString::fromUtf8(reinterpret_cast<const char *>(a->name)));
                attributes_read = true;
            }
            if (!stylesheetcheck::could_match(selector.subject, type, classes, id, attributes))
                continue;
            if (!selector.evaluable) {
                // Where its part right of the siblings fails, the rule styles the element neither in
                // the drawing nor in the document, which keeps the same ancestors. A copy shown
                // elsewhere has other ancestors in the document than in the drawing.
                if (!copied_elsewhere && !context_fits(selector, selector.context.size() - 1, element))
                    continue;
                return QStringLiteral("a style sheet rule (%1) depends on the elements around the ones it styles")
                    .arg(selector.text);
            }
            // A copy placed elsewhere and without its ids is styled as the original only by rules
            // that look at nothing but its own types, classes and attributes.
            static const QRegularExpression context(QStringLiteral("[\\s>+~:]"));
            // :root styles the root alone.
            if (copied_elsewhere && selector.text.trimmed() != QLatin1String(":root")
                && (key.startsWith(QLatin1Char('#')) || selector.text.trimmed().contains(context)))
                return QStringLiteral("a style sheet rule (%1) would style a copy of what it shows otherwise")
                    .arg(selector.text);
            if (!rules_taken.contains(r)) {
                rules_taken.insert(r);
                refs.ids += ix.sheet_rules[r].references;
            }
        }
    }
    if (deep)
        for (const xmlNode *child = element->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE) {
                const QString reason = style(child, refs, true);
                if (!reason.isEmpty())
                    return reason;
            }
    return QString();
}

QString DocumentBuilder::style_definitions(References &refs)
{
    // A definition brought in for the object can be styled too, and bring in more.
    for (;;) {
        const int known = refs.ids.size();
        for (const xmlNode *node : QSet<const xmlNode *>(whole)) {
            if (definitions_styled.contains(node))
                continue;
            definitions_styled.insert(node);
            const QString reason = style(node, refs, true);
            if (!reason.isEmpty())
                return reason;
        }
        if (refs.ids.size() == known)
            return QString();
        const QString reason = follow(refs);
        if (!reason.isEmpty())
            return reason;
    }
}

QString DocumentBuilder::follow(References refs)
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

xmlNode *DocumentBuilder::clone(const xmlNode *node, xmlNode *parent, bool deep)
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

xmlNode *DocumentBuilder::emit_object(xmlNode *to)
{
    // The translation of folded transforms goes on a group of its own where no group around the
    // object can carry it.
    if (!folded_shift.isEmpty() && !shift_carried) {
        to = xmlNewChild(to, to->ns, BAD_CAST "g", nullptr);
        xmlSetProp(to, BAD_CAST "transform", BAD_CAST folded_shift.toUtf8().constData());
    }
    if (!shown) {
        xmlNode *copy = clone(object, to, true);
        if (!folded.isEmpty())
            xmlSetProp(copy, BAD_CAST "transform", BAD_CAST folded.toUtf8().constData());
        return copy;
    }
    // The clone unlinked: a group with the clone's own attributes, its offset added to its
    // transform, holding a copy of what it shows.
    xmlNode *group = clone(object, to, false);
    xmlNodeSetName(group, BAD_CAST "g");
    const QString transform = folded.isEmpty() ? own_transform() : folded;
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

void DocumentBuilder::emit_children(const xmlNode *from, xmlNode *to)
{
    for (const xmlNode *child = from->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (child == object)
            emitted = emit_object(to);
        else if (whole.contains(child))
            clone(child, to, true);
        else if (path.contains(child)) {
            xmlNode *copy = clone(child, to, false);
            if (!folded.isEmpty() && std::find(around.begin(), around.end(), child) != around.end()) {
                xmlUnsetProp(copy, BAD_CAST "transform");
                // The outermost group around the object carries the folded translation.
                if (!folded_shift.isEmpty() && !shift_carried) {
                    xmlSetProp(copy, BAD_CAST "transform", BAD_CAST folded_shift.toUtf8().constData());
                    shift_carried = true;
                }
            }
            emit_children(child, copy);
        }
    }
}

void DocumentBuilder::rewrite_files(xmlNode *element)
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

QString DocumentBuilder::repeated_id(const xmlNode *element, QSet<QString> &seen) const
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

ObjectDocuments::Made DocumentBuilder::make(const QString &id)
{
    ObjectDocuments::Made made = build(id);
    // Looked for in the drawing, whether the object has a document of its own or not.
    if (!object && !ix.by_id.value(id).isEmpty())
        object = ix.by_id.value(id).first();
    if (object) {
        find_missing_images(shown ? shown : object, made.missing_images);
        for (const xmlNode *node : qAsConst(whole))
            if (!inside(node, object))
                find_missing_images(node, made.missing_images);
        for (const TextFonts::Missing &font : ix.fonts.missing(object, shown))
            made.missing_fonts << qMakePair(font.family, font.substitute);
        made.blank = ix.blank.reason(object);
    }
    made.missing_images.removeDuplicates();
    made.fragile_vectors = effects_under_transform();
    return made;
}

void DocumentBuilder::find_missing_images(const xmlNode *element, QStringList &missing) const
{
    if (draws_file(element)) {
        const xmlAttr *href = href_of(element);
        const QString value = href ? value_of(href).trimmed() : QString();
        QString path;
        if (value.startsWith(QLatin1String("file:")))
            path = QUrl(value).toLocalFile();
        else if (value.startsWith(QLatin1Char('/')))
            path = value;
        else if (is_relative_file(value))
            path = QDir(ix.folder).absoluteFilePath(QUrl::fromPercentEncoding(value.toUtf8()));
        if (!path.isEmpty() && !QFileInfo(path).isFile())
            missing << QStringLiteral("%1 (looked for at %2)").arg(value, QDir::cleanPath(path));
    }
    for (const xmlNode *child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            find_missing_images(child, missing);
}

ObjectDocuments::Made DocumentBuilder::build(const QString &id)
{
    if (!ix.blocker.isEmpty())
        return {{}, ix.blocker, {}, {}, {}};
    QString reason = choose(id);
    if (reason.isEmpty() && named(object, "use"))
        reason = replace_use();
    if (reason.isEmpty() && !toolcommands::exportable_id(id)) {
        if (ix.rules_by_key.contains(QLatin1Char('#') + id))
            reason = QStringLiteral(
                "a style sheet rule selects it by its id, which must change for Inkscape to export it");
        else if (ix.by_id.contains(toolcommands::document_id(id)))
            reason = QStringLiteral("the id it would carry for Inkscape, %1, is taken")
                         .arg(quoted(toolcommands::document_id(id)));
    }
    if (!reason.isEmpty())
        return {{}, reason, {}, {}, {}};

    // What the object needs, from itself, the elements around it and every sheet.
    References refs;
    refs.ids = ix.unselected_references;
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
    // What the sheets style in the document: the elements around the object, and the object.
    for (const xmlNode *p : around)
        if (reason.isEmpty())
            reason = style(p, refs, false);
    if (reason.isEmpty())
        reason = shown ? style(object, refs, false) : QString();
    if (reason.isEmpty())
        reason = style(shown ? shown : object, refs, true);
    if (reason.isEmpty())
        reason = follow(refs);
    if (reason.isEmpty())
        reason = style_definitions(refs);
    if (!reason.isEmpty())
        return {{}, reason, {}, {}, {}};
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

    fold_transforms();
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
    if (emitted && !toolcommands::exportable_id(id))
        xmlSetProp(emitted, BAD_CAST "id", BAD_CAST toolcommands::document_id(id).toUtf8().constData());
    rewrite_files(root);

    QSet<QString> seen;
    const QString repeated = repeated_id(root, seen);
    if (!repeated.isNull())
        return {{}, QStringLiteral("the id %1 would appear twice in its document").arg(quoted(repeated)), {}, {}, {}};

    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(out.get(), &bytes, &size, "UTF-8", 0);
    const XmlString owned(bytes);
    if (!bytes)
        throw std::bad_alloc();
    return {QByteArray(reinterpret_cast<const char *>(bytes), size), QString(), {}, {}, {}};
}

namespace {

// Pairs each node of a tree with its twin in a deep copy of it.
void pair_up(const xmlNode *original, xmlNode *copy, QHash<const xmlNode *, xmlNode *> &twins)
{
    twins.insert(original, copy);
    const xmlNode *a = original->children;
    xmlNode *b = copy->children;
    for (; a && b; a = a->next, b = b->next)
        pair_up(a, b, twins);
}

void remove_ids(xmlNode *element)
{
    for (xmlNode *child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        xmlUnsetProp(child, BAD_CAST "id");
        remove_ids(child);
    }
}

}  // namespace

QByteArray DocumentBuilder::unlink_clones(const ObjectDocuments::Index &ix, const QStringList &ids,
                                          QStringList *unlinked)
{
    if (!ix.root || !ix.blocker.isEmpty())
        return QByteArray();
    selection::XmlDocument copy(xmlCopyDoc(ix.doc, 1));
    if (!copy || !xmlDocGetRootElement(copy.get()))
        throw std::bad_alloc();
    QHash<const xmlNode *, xmlNode *> twins;
    pair_up(ix.root, xmlDocGetRootElement(copy.get()), twins);
    for (const QString &id : ids) {
        DocumentBuilder clone_of(ix);
        clone_of.choose(id);
        if (!clone_of.object || !named(clone_of.object, "use") || !clone_of.replace_use().isEmpty())
            continue;
        clone_of.copied_elsewhere = true;
        References refs;
        if (!clone_of.style(clone_of.shown, refs, true).isEmpty())
            continue;
        const QString exported = toolcommands::document_id(id);
        if (exported != id && (ix.rules_by_key.contains(QLatin1Char('#') + id) || ix.by_id.contains(exported)))
            continue;
        xmlNode *use = twins.value(clone_of.object);
        // What is shown keeps its ids in the drawing: its copy refers to the same definitions.
        clone_of.out.reset(copy.release());
        xmlNode *group = clone_of.emit_object(use->parent);
        copy.reset(clone_of.out.release());
        remove_ids(group);
        if (exported != id)
            xmlSetProp(group, BAD_CAST "id", BAD_CAST exported.toUtf8().constData());
        xmlReplaceNode(use, group);
        xmlFreeNode(use);
        *unlinked << id;
    }
    if (unlinked->isEmpty())
        return QByteArray();
    DocumentBuilder(ix).rewrite_files(xmlDocGetRootElement(copy.get()));
    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(copy.get(), &bytes, &size, "UTF-8", 0);
    const XmlString owned(bytes);
    if (!bytes)
        throw std::bad_alloc();
    return QByteArray(reinterpret_cast<const char *>(bytes), size);
}
