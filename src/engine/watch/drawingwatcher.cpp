#include "engine/watch/drawingwatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

DrawingWatcher::DrawingWatcher(const QString &path, int settle_ms, QObject *parent)
    : QObject(parent),
      drawing(QFileInfo(path).absoluteFilePath()),
      folder(QFileInfo(drawing).absolutePath()),
      watcher(new QFileSystemWatcher(this)),
      settle(new QTimer(this)),
      told(stamp_of(drawing))
{
    settle->setSingleShot(true);
    settle->setInterval(settle_ms);
    connect(settle, &QTimer::timeout, this, &DrawingWatcher::settled);
    // The folder too: a save by rename replaces the file, and a watch on the file alone then follows
    // the old one, which nobody writes again.
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &DrawingWatcher::touched);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &DrawingWatcher::touched);
    arm();
}

bool DrawingWatcher::Stamp::operator==(const Stamp &other) const
{
    return exists == other.exists && inode == other.inode && size == other.size && modified_ns == other.modified_ns
           && changed_ns == other.changed_ns;
}

DrawingWatcher::Stamp DrawingWatcher::stamp_of(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.inode = static_cast<qint64>(status.st_ino);
    stamp.size = static_cast<qint64>(status.st_size);
    stamp.modified_ns = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<qint64>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modified_ns = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changed_ns = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

void DrawingWatcher::touched()
{
    // Every event starts the wait anew, whatever it was about: the folder's other files included,
    // since what the drawing is now is only looked at once things are quiet.
    arm();
    settle->start();
}

void DrawingWatcher::arm()
{
    // The file's watch is taken again each time: after a rename or a delete it named a file that is
    // no longer the drawing.
    if (watcher->files().contains(drawing))
        watcher->removePath(drawing);
    if (QFileInfo::exists(drawing))
        watcher->addPath(drawing);
    if (!watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        watcher->addPath(folder);
}

void DrawingWatcher::settled()
{
    const Stamp now = stamp_of(drawing);
    // A drawing deleted and not yet written again is not a save; it is told when it comes back.
    if (!now.exists || now == told)
        return;
    told = now;
    emit saved();
}
