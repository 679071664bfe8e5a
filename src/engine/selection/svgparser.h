#pragma once
// Reads one SVG drawing and lists the IDs of the objects whose id matches a pattern.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class SVGParser
{
public:
    // TesviraFileNotFoundError for a missing path or a folder; TesviraParseError when it does not parse.
    explicit SVGParser(const QString &inputfile);
    ~SVGParser();

    // IDs in document order; TesviraPatternError for an invalid expression.
    QStringList get_objects_by_id(const QString &pattern) const;
    // What the last selection left out or could not export as the user may expect, one sentence each.
    const QStringList &warnings() const { return selection_warnings; }
    // The inkscape:label of each object of the last selection that has a non-empty one, by ID.
    const QHash<QString, QString> &labels() const { return selection_labels; }
    // The objects of the last selection whose picture is blank whatever is rendered, by ID, with
    // why: hidden by display:none, or a group or layer with nothing in it to draw.
    const QHash<QString, QString> &blank() const { return selection_blank; }
    // The parsed drawing, as long as this parser lives.
    const _xmlDoc *drawing() const { return document.get(); }

private:
    struct DocumentDeleter {
        void operator()(_xmlDoc *doc) const;
    };
    // The whole drawing, read-only once parsed.
    std::unique_ptr<_xmlDoc, DocumentDeleter> document;
    // The <style> elements of the tree in document order, noted while it was parsed.
    std::vector<const _xmlNode *> style_elements;
    mutable QStringList selection_warnings;
    mutable QHash<QString, QString> selection_labels;
    mutable QHash<QString, QString> selection_blank;
};
