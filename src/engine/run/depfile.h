#pragma once
// A depfile in the syntax Make and Ninja read: the files a run made (and kept) as targets, and every
// file it read as prerequisites, so that a build tool runs the export again exactly when one of
// them changed.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace depfile {

// One rule "targets: prerequisites", each name escaped for Make and Ninja (a space and "#"
// with a backslash, "$" doubled) and, when it lies under base, relative to it; the names in the order
// given, each once, and a phony rule for each prerequisite so that a deleted input does not stop
// the build tool.
QByteArray text(const QStringList &targets, const QStringList &prerequisites, const QString &base);

// What a run reads: the drawing, and the local files it links to (an image, say), absolute.
QStringList inputs(const QString &drawing);

// Writes text(...) whole to path, relative names against the current folder. TesviraFileError when
// it cannot be written.
void write(const QString &path, const QStringList &targets, const QStringList &prerequisites);

}  // namespace depfile
