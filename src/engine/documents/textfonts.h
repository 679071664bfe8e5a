#pragma once
// The fonts the texts of an object ask for and this machine lacks. A text's family comes from its
// own style and attributes, the drawing's style sheet rules, or the elements around it, which it
// inherits from (a clone's content from the clone); the first family of a list is the one asked for.

#include "engine/documents/fontcatalog.h"
#include "engine/selection/stylerules.h"

#include <libxml/tree.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TextFonts
{
public:
    TextFonts() = default;
    // sheets: the content of each of the drawing's <style> elements, in document order.
    explicit TextFonts(const QStringList &sheets);

    struct Missing {
        QString family;      // the family asked for
        QString substitute;  // the family the text is drawn in instead
    };
    // Each missing family once, in document order of the texts asking for it. shown: what a selected
    // clone (object) shows, or null.
    QList<Missing> missing(const xmlNode *object, const xmlNode *shown);

private:
    void look_at(const xmlNode *element, const xmlNode *shown, const xmlNode *clone, QList<Missing> &found);
    // The font-family value element is drawn with; clone stands in for the parent of shown.
    QString family_value(const xmlNode *element, const xmlNode *shown, const xmlNode *clone);

    StyleRules rules;
    FontCatalog catalog;
    QHash<const xmlNode *, QString> values;  // elements outside a clone's content
};
