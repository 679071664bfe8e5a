#pragma once
// What is read of the drawing once for all its objects: its elements by id and in order, what goes
// into every object's document, and why none can have one.

#include "engine/documents/objectdocuments.h"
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
    QStringList sheet_references;
    QSet<QString> sheet_types;
    // Why no object of the drawing can have a document of its own.
    QString blocker;
    // Remembers the parents it has looked at; make() is not for several threads at once.
    mutable selection::DrawnObjects drawn;

    void read(const xmlNode *element);
    void read_declarations();
};
