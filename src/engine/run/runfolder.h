#pragma once
// A run's private temporary folder and the log inside it, owned together: the folder goes when the
// run does, unless a failed run's log could not be copied out and has to stay where the report says.

#include "engine/process/exportlog.h"

#include <QString>
#include <QTemporaryDir>

class RunFolder
{
public:
    // Creates a folder TESVIRA_TEMP_XXXXXX in the system's temporary folder, readable and writable by
    // this user only, and the empty log tesvira.log in it. TesviraFileError when either cannot be
    // made; nothing is left behind then.
    RunFolder();
    // Removes the folder with everything in it, unless kept.
    ~RunFolder() = default;
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    QString path() const { return dir.path(); }
    ExportLog &log() { return run_log; }

    // Leaves the folder and the log where they are when this goes.
    void keep() { dir.setAutoRemove(false); }

private:
    static QString checked(const QTemporaryDir &dir);

    // Declared in this order so that the log is closed before its folder is removed.
    QTemporaryDir dir;
    ExportLog run_log;
};
