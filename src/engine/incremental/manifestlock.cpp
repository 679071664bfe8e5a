#include "engine/incremental/manifestlock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString ManifestLock::lock_file(const QString &manifest_file)
{
    const QLatin1String json(".json");
    return (manifest_file.endsWith(json) ? manifest_file.chopped(json.size()) : manifest_file)
           + QStringLiteral(".lock");
}

namespace {

int locked(int fd)
{
    int result = -1;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result;
}

// The lock taken is the file's at path still: the run that held it before may have removed it.
bool still_named(int fd, const QByteArray &path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

}  // namespace

ManifestLock::ManifestLock(const QString &manifest_file, const std::function<void()> &waiting)
    : path(QFile::encodeName(lock_file(manifest_file)))
{
    bool said = false;
    for (;;) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && waiting && !said) {
                waiting();
                said = true;
            }
            if (locked(fd) != 0) {
                ::close(fd);
                fd = -1;
                return;
            }
        }
        if (still_named(fd, path))
            return;
        ::close(fd);
    }
}

ManifestLock::~ManifestLock()
{
    if (fd < 0)
        return;
    // Removed while still held, so that a run that opens it anew gets a file no one holds, and one
    // that waited on this one sees that it is gone and opens it anew.
    ::unlink(path.constData());
    ::close(fd);
}
