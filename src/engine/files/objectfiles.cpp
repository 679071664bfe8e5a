#include "engine/files/objectfiles.h"

#include "engine/error.h"
#include "engine/files/embeddedimages.h"
#include "engine/files/ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace objectfiles {

QStringList owner_stems(const QString &file_name)
{
    if (file_name.contains(QLatin1String(".zip")))
        return {};
    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file_name.left(dot) : file_name;
    static const QString cmyk = QStringLiteral("-CMYK");
    // "-CMYK" alone is the whole name of an object called so, not a mark on an empty one.
    if (base.endsWith(cmyk) && base.size() > cmyk.size())
        return {base, base.left(base.size() - cmyk.size())};
    return {base};
}

namespace {

struct Walk {
    QDir root;
    const QSet<QString> &stems;
    QHash<QString, QList<Found>> found;
    QHash<QString, QSet<QString>> bare_names_taken;  // per stem
};

void walk(const QString &folder, Walk &state)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw TesviraFileError(QStringLiteral("Cannot list the folder %1").arg(folder));

    // By name, not in the file system's own order: an archive lists its members in walk order, and
    // the same files give the same archive on every machine.
    QStringList subfolders;
    const QFileInfoList listing = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : listing) {
        if (entry.isDir()) {
            if (!entry.isSymLink())
                subfolders << entry.filePath();
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString name = entry.fileName();
        for (const QString &stem : owner_stems(name)) {
            if (!state.stems.contains(stem))
                continue;
            QSet<QString> &taken = state.bare_names_taken[stem];
            // Two files of one bare name would overwrite each other when the archive is unpacked;
            // the later one keeps its place in the output folder instead. Relative paths hold a "/"
            // and bare names never do, so the two kinds of member name cannot meet.
            const QString member = taken.contains(name) ? state.root.relativeFilePath(entry.filePath()) : name;
            taken.insert(name);
            state.found[stem].append({entry.filePath(), name, member});
        }
    }
    for (const QString &subfolder : subfolders)
        walk(subfolder, state);
}

// A plain SVG goes in with the raster images it links to inside it: an archive needs nothing
// outside it, wherever it is unpacked. The file in the output folder stays as it is.
void add_member(ZipArchive &archive, const QString &path, const QString &member)
{
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            archive.add_bytes(embeddedimages::embedded(file.readAll(), QFileInfo(path).absolutePath()), member, path);
            return;
        }
    }
    archive.add_file(path, member);
}

}  // namespace

QHash<QString, QList<Found>> find_by_stem(const QString &root, const QSet<QString> &stems)
{
    Walk state{QDir(root), stems, {}, {}};
    walk(root, state);
    return state.found;
}

QList<ArchiveFailure> write_archives(const QString &root, const QString &zipdir, const QStringList &stems)
{
    QList<ArchiveGroup> groups;
    for (const QString &stem : stems)
        groups.append({stem, {stem}});
    return write_archive_groups(root, zipdir, groups);
}

QList<ArchiveFailure> write_archive_groups(const QString &root, const QString &zipdir,
                                           const QList<ArchiveGroup> &groups)
{
    QSet<QString> wanted;
    QSet<QString> listed;
    for (const ArchiveGroup &group : groups) {
        for (const QString &stem : group.stems)
            wanted.insert(stem);
        for (const QString &path : group.files)
            listed.insert(QDir::cleanPath(path));
    }
    const auto found = find_by_stem(root, wanted);
    const QDir top(root);

    QList<ArchiveFailure> failures;
    QSet<QString> done;
    for (const ArchiveGroup &group : groups) {
        if (done.contains(group.stem))
            continue;
        done.insert(group.stem);
        try {
            ZipArchive archive(zipdir + QLatin1Char('/') + group.stem + QStringLiteral(".zip"));
            QSet<QString> paths;
            QSet<QString> members;
            for (const QString &stem : group.stems) {
                for (const Found &file : found.value(stem)) {
                    if (paths.contains(file.path) || listed.contains(QDir::cleanPath(file.path)))
                        continue;
                    paths.insert(file.path);
                    // Each stem's members differ; across stems a bare name may meet again.
                    const QString member = members.contains(file.member) ? top.relativeFilePath(file.path)
                                                                         : file.member;
                    members.insert(member);
                    add_member(archive, file.path, member);
                }
            }
            // A relative path holds a "/" and so meets no bare member name, and no other path.
            for (const QString &path : group.files)
                if (QFileInfo(path).isFile() && !paths.contains(path)) {
                    paths.insert(path);
                    add_member(archive, path, top.relativeFilePath(path));
                }
            archive.commit();
        } catch (const TesviraFileError &error) {
            failures.append({group.stem, error.text()});
        }
    }
    return failures;
}

}  // namespace objectfiles
