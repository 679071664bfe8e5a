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

    const ObjectDocuments::Index &ix;
    const xmlNode *object = nullptr;
    // What a selected clone shows, drawn in its place.
    const xmlNode *shown = nullptr;
    std::vector<const xmlNode *> around;
    QSet<const xmlNode *> whole;
    QSet<const xmlNode *> path;
    std::vector<const xmlNode *> moved;
    QSet<int> rules_taken;
    QSet<const xmlNode *> definitions_styled;
    selection::XmlDocument out;
};
