#pragma once
// Names of an object's files, and the search for them under the output folder.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace objectfiles {

// The object's ID with every path separator of the platform ("/", and "\" on Windows) replaced by
// "_": every file of the object is named after it.
QString file_stem(const QString &id);

// The part of a file name before its first ".".
QString name_stem(const QString &file_name);

struct Found {
    QString path;  // where the file lies
    QString name;  // its bare file name
};

// Walks root once, top-down: the files of a folder in the order the file system lists them, then
// each sub-folder the same way, in listing order. Links to folders are not followed (no cycles);
// links to files count as the files they name. Returns, per stem of stems, every file whose
// name_stem equals it and whose name holds no ".zip", in walk order. TesviraFileError when a folder
// cannot be listed.
QHash<QString, QList<Found>> find_by_stem(const QString &root, const QSet<QString> &stems);

}  // namespace objectfiles
