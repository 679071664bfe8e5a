#pragma once
// Reads one SVG drawing and lists the IDs of the objects whose id matches a pattern.

#include <QString>
#include <QStringList>

#include <memory>

class SVGParser
{
public:
    // TesviraFileNotFoundError for a missing path or a folder; TesviraParseError when it does not parse.
    explicit SVGParser(const QString &inputfile);
    ~SVGParser();

    // IDs in document order; TesviraPatternError for an invalid expression.
    QStringList get_objects_by_id(const QString &pattern) const;

    // (The implementation adds its private fields below.)
};
