/*
 * Turns object IDs into file name stems and collects the files under a folder that carry them. The
 * search recurses through one shared hash, so a failure in any sub-folder throws away the whole
 * result.
 */
#include "engine/objectfiles.h"

#include "engine/error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

namespace objectfiles {

QString file_stem(const QString &id)
{
    QString stem = id;
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
#ifdef Q_OS_WIN
    stem.replace(QLatin1Char('\\'), QLatin1Char('_'));
#endif
    return stem;
}

QString name_stem(const QString &file_name)
{
    // Without a dot, indexOf gives -1 and left(-1) returns the whole name; "a.b.png" gives "a".
    return file_name.left(file_name.indexOf(QLatin1Char('.')));
}

namespace {

void walk(const QString &folder, const QSet<QString> &stems, QHash<QString, QList<Found>> &found)
{
    const QFileInfo info(folder);
    // QDirIterator reports no error for an unreadable folder, which would otherwise pass as empty.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw TesviraFileError(QStringLiteral("Cannot list the folder %1").arg(folder));

    // No sorting: QDirIterator hands the entries over in the file system's own order.
    QStringList subfolders;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (entry.isDir()) {
            // isDir follows links, so a linked folder lands here and is dropped.
            if (!entry.isSymLink())
                subfolders << entry.filePath();
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString name = entry.fileName();
        const QString stem = name_stem(name);
        // Testing first keeps stems without files out of the hash; "a.zip.part" is skipped too.
        if (stems.contains(stem) && !name.contains(QLatin1String(".zip")))
            found[stem].append({entry.filePath(), name});
    }
    for (const QString &subfolder : subfolders)
        walk(subfolder, stems, found);
}

}  // namespace

QHash<QString, QList<Found>> find_by_stem(const QString &root, const QSet<QString> &stems)
{
    QHash<QString, QList<Found>> found;
    walk(root, stems, found);
    return found;
}

}  // namespace objectfiles
