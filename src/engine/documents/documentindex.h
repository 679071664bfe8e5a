#pragma once
// What is read of the drawing once for all its objects: its elements by id and in order, what goes
// into every object's document, and why none can have one.

#include "engine/documents/blankcheck.h"
#include "engine/documents/objectdocuments.h"
#include "engine/documents/stylesheetcheck.h"
#include "engine/documents/textfonts.h"
#include "engine/selection/drawnobjects.h"

#include <libxml/tree.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

struct ObjectDocuments::Index {
    Index(const xmlDoc *drawing, const QString &inputfile);

    xmlDoc *doc;
    xmlNode *root;
    QString folder;
    // Elements by id in document order; Inkscape keeps the id of the first only.
    QHash<QString, QVector<const xmlNode *>> by_id;
    QHash<const xmlNode *, int> order;
    // Kept in every document: the style sheets, the page's settings, metadata and what is found
    // by name rather than by id (fonts, colour profiles).
    std::vector<const xmlNode *> always;
    // Every rule of every style sheet, and where to look them up: "#id", ".class", "<type" or "*"
    // by the first of these its selector's subject carries -> (rule, selector).
    QList<stylesheetcheck::Rule> sheet_rules;
    QHash<QString, QVector<QPair<int, int>>> rules_by_key;
    // The references of rules that select nothing, needed by every document.
    QStringList unselected_references;
    QSet<QString> sheet_types;
    // The text of every style sheet, in document order.
    QStringList sheet_texts;
    // The fonts objects' texts ask for; make() is not for several threads at once.
    mutable TextFonts fonts;
    // Why objects come out blank; likewise.
    mutable BlankCheck blank;
    // What is worth saying once for the whole drawing.
    QStringList warnings;
    // Why no object of the drawing can have a document of its own.
    QString blocker;
    // Remembers the parents it has looked at; make() is not for several threads at once.
    mutable selection::DrawnObjects drawn;

    void read(const xmlNode *element);
    void read_declarations();
    // Once the whole drawing is read: references no element answers are said, not followed.
    void check_sheet_references();

private:
    void add_sheet(const stylesheetcheck::Sheet &sheet);
};
