#pragma once
// A file system of its own, a few dozen KiB large, to fill up: a full disk made for real.
// Mounting needs the right to (root); a test skips when mounted stays false.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

class SmallDisk
{
public:
    SmallDisk(const QString &where, int kib) : path(where)
    {
        QDir().mkpath(where);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted = false;

private:
    QString path;
};
