#pragma once
// A file's bytes, read whole.

#include <QByteArray>
#include <QString>

namespace filebytes {

// TesviraFileError naming the file when it cannot be read.
QByteArray read(const QString &path);

}  // namespace filebytes
