#pragma once
// Two runs into one output folder at once must not lose each other's entries: each holds this lock
// while it reads the manifest to compare and while it writes the manifest anew, so the second run
// reads what the first wrote. An advisory lock (flock) on a file beside the manifest, removed when
// released so that no run leaves a file behind.

#include <QByteArray>
#include <QString>

#include <functional>

class ManifestLock
{
public:
    // Blocks until the lock is held, calling waiting first when another run holds it. A lock file
    // that cannot be made (a folder that cannot be written) leaves the run unlocked: the manifest
    // cannot be written there either.
    ManifestLock(const QString &manifest_file, const std::function<void()> &waiting);
    ~ManifestLock();
    ManifestLock(const ManifestLock &) = delete;
    ManifestLock &operator=(const ManifestLock &) = delete;

    bool held() const { return fd >= 0; }
    // ".tesvira-manifest.json" gives ".tesvira-manifest.lock"; another name gets ".lock" added.
    static QString lock_file(const QString &manifest_file);

private:
    QByteArray path;
    int fd = -1;
};
