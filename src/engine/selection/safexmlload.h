#pragma once

#include "engine/selection/xmlhandles.h"

#include <QString>

#include <vector>

namespace selection {

struct LoadedXml {
    XmlDocument document;
    // The <style> elements of the tree in document order, noted while it was parsed.
    std::vector<const xmlNode *> style_elements;
};

// Parses the whole file into a tree that a hostile drawing cannot turn against the reader: no
// network, no external files, entities left unexpanded and their expansion in ids held to a budget.
// Nothing libxml2 says reaches standard error; TesviraParseError carries its first reason instead.
LoadedXml safe_xml_load(const QString &inputfile);

}  // namespace selection
