#include "engine/watch/drawingwatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/inotify.h>

#include <cerrno>
#endif

DrawingWatcher::DrawingWatcher(const QString &path, int settle_ms, QObject *parent, Events kind)
    : QObject(parent),
      drawing(QFileInfo(path).absoluteFilePath()),
      folder(QFileInfo(drawing).absolutePath()),
      settle(new QTimer(this)),
      told(stamp_of(drawing))
{
    settle->setSingleShot(true);
    settle->setInterval(settle_ms);
    connect(settle, &QTimer::timeout, this, &DrawingWatcher::settled);
    if (kind == Events::Portable || !watch_natively())
        watch_portably();
}

DrawingWatcher::~DrawingWatcher()
{
#ifdef Q_OS_UNIX
    if (events_fd >= 0)
        ::close(events_fd);
#endif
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

bool DrawingWatcher::watch_natively()
{
#ifdef Q_OS_LINUX
    events_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events_fd < 0)
        return false;
    // The folders, not the file: a rename or a delete replaces the file, and a watch on it would
    // follow the old one. A link is followed to its target, which is the file the editor writes.
    QStringList paths{drawing};
    const QString target = QFileInfo(drawing).canonicalFilePath();
    if (!target.isEmpty() && target != drawing)
        paths << target;
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        const int descriptor = ::inotify_add_watch(events_fd, QFile::encodeName(file.absolutePath()).constData(), mask);
        if (descriptor >= 0)
            watched.append({descriptor, QFile::encodeName(file.fileName())});
    }
    if (watched.isEmpty()) {
        ::close(events_fd);
        events_fd = -1;
        return false;
    }
    events = new QSocketNotifier(events_fd, QSocketNotifier::Read, this);
    connect(events, &QSocketNotifier::activated, this, &DrawingWatcher::read_events);
    return true;
#else
    return false;
#endif
}

void DrawingWatcher::read_events()
{
#ifdef Q_OS_LINUX
    // What the last event about the drawing said: the editor has finished writing it, or is still at it.
    enum class Last { Nothing, Writing, Finished } last = Last::Nothing;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(events_fd, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // Events were lost: whatever happened is looked at once things are quiet.
            if (event->mask & IN_Q_OVERFLOW) {
                last = Last::Writing;
                continue;
            }
            const QByteArray name(event->len > 0 ? event->name : "");
            const bool about_drawing = std::any_of(watched.cbegin(), watched.cend(), [&](const Watched &w) {
                return w.descriptor == event->wd && w.name == name;
            });
            if (!about_drawing)
                continue;
            last = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) ? Last::Finished : Last::Writing;
        }
    }
    if (last == Last::Nothing)
        return;
    // An editor that empties the file, closes it and opens it again to write has not finished: an
    // empty drawing is never a finished save.
    if (last == Last::Finished && stamp_of(drawing).size > 0) {
        settle->stop();
        settled();
        return;
    }
    settle->start();
#endif
}

void DrawingWatcher::watch_portably()
{
    watcher = new QFileSystemWatcher(this);
    // The folder too: a save by rename replaces the file, and a watch on the file alone then follows
    // the old one, which nobody writes again.
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &DrawingWatcher::touched);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &DrawingWatcher::touched);
    arm();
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
