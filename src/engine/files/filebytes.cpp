/*
 * Reads a file in one go, turning a failed open into an exception with Qt's own reason.
 */
#include "engine/files/filebytes.h"

#include "engine/error.h"

#include <QFile>

QByteArray filebytes::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}
