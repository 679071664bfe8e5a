#pragma once
// A plain SVG made ready to publish: without the editor's own markup and without this machine's
// paths.

#include <QByteArray>
#include <QString>

namespace plainsvg {

// svg without the elements and attributes of the editor's namespaces (sodipodi:*, inkscape:*), its
// metadata, and the namespace declarations nothing uses any more. A linked file's absolute path
// (or file: address) becomes relative to folder, where the SVG goes: the image stays the one file the
// drawing links, the SVG keeps its size, and the link holds wherever both move together. Embedding
// it would make every SVG carry a copy of every image. TesviraFileError when svg is no XML.
QByteArray cleaned(const QByteArray &svg, const QString &folder);

// cleaned() of the file at source, written whole to target.
void clean_file(const QString &source, const QString &target);

}  // namespace plainsvg
