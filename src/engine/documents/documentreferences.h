#pragma once
// Reading the drawing's elements for what they refer to: the ids a document of the object's own
// must carry along, and the references that no such document can carry.

#include <libxml/tree.h>

#include <QString>
#include <QStringList>

namespace documents {

constexpr const char *xlink_namespace = "http://www.w3.org/1999/xlink";
constexpr const char *sodipodi_namespace = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";
constexpr const char *inkscape_namespace = "http://www.inkscape.org/namespaces/inkscape";

bool named(const xmlNode *element, const char *name);
bool in_namespace(const xmlNode *element, const char *uri);
QString value_of(const xmlAttr *attribute);
const xmlAttr *find_attribute(const xmlNode *element, const char *name, const char *uri = nullptr);
bool is_href(const xmlAttr *attribute);

// The element's href, xlink:href when both are there as Inkscape reads them.
const xmlAttr *href_of(const xmlNode *element);

// Elements whose href names a file to draw: a relative one is resolved against the drawing's folder.
bool draws_file(const xmlNode *element);

bool inside(const xmlNode *node, const xmlNode *ancestor);
bool is_relative_file(const QString &reference);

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
void add_urls(const QString &text, References &refs);
void scan_attributes(const xmlNode *element, References &refs);
void scan_subtree(const xmlNode *element, References &refs);

}  // namespace documents
