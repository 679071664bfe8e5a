#pragma once

#include "engine/documents/documentindex.h"
#include "engine/documents/documentreferences.h"
#include "engine/documents/objectdocuments.h"
#include "engine/selection/xmlhandles.h"

#include <libxml/tree.h>

#include <QSet>
#include <QString>

#include <vector>

// One object's document while it is put together.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(const ObjectDocuments::Index &index) : ix(index) {}

    ObjectDocuments::Made make(const QString &id);
    // A copy of the whole drawing with each selected clone of ids that can be unlinked as in its own
    // document unlinked so (and listed in unlinked); empty when none can.
    static QByteArray unlink_clones(const ObjectDocuments::Index &index, const QStringList &ids, QStringList *unlinked);

private:
    ObjectDocuments::Made build(const QString &id);
    // The images element and what lies in it draw from files that are not there.
    void find_missing_images(const xmlNode *element, QStringList &missing) const;
    QString choose(const QString &id);
    QString follow(documents::References refs);
    // The style sheet rules that could style element (or, deep, anything in its subtree) add their
    // references to refs; a rule that would match otherwise in a smaller document gives the reason
    // the object has none.
    QString style(const xmlNode *element, documents::References &refs, bool deep);
    QString style_definitions(documents::References &refs);
    QString replace_use();
    xmlNode *clone(const xmlNode *node, xmlNode *parent, bool deep);
    void emit_children(const xmlNode *from, xmlNode *to);
    xmlNode *emit_object(xmlNode *to);
    void rewrite_files(xmlNode *element);
    QString repeated_id(const xmlNode *element, QSet<QString> &seen) const;
    // A mask, clip or filter in what the object draws under a group that transforms it.
    bool effects_under_transform() const;
    // The object's own transform, a clone's offset included.
    QString own_transform() const;
    // Sets folded and folded_shift where the object needs them.
    void fold_transforms();

    const ObjectDocuments::Index &ix;
    const xmlNode *object = nullptr;
    // What a selected clone shows, drawn in its place.
    const xmlNode *shown = nullptr;
    // The transforms of the groups around the object and its own, as one: the linear part on the
    // object, the translation on the outermost group around it (or a group of its own).
    QString folded;
    QString folded_shift;
    bool shift_carried = false;
    xmlNode *emitted = nullptr;
    // What a clone shows is checked for a copy in the clone's place, without its ids.
    bool copied_elsewhere = false;
    std::vector<const xmlNode *> around;
    QSet<const xmlNode *> whole;
    QSet<const xmlNode *> path;
    std::vector<const xmlNode *> moved;
    QSet<int> rules_taken;
    QSet<const xmlNode *> definitions_styled;
    selection::XmlDocument out;
};
