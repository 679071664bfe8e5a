#pragma once
// The export log: one file per run that the job's threads and every Inkscape and Ghostscript process
// of the run write to at once.

#include "engine/process/filedescriptor.h"

#include <QByteArray>
#include <QString>

class ExportLog
{
public:
    // Creates or empties path, readable by this user only. TesviraFileError when it cannot.
    explicit ExportLog(const QString &path);
    ExportLog(const ExportLog &) = delete;
    ExportLog &operator=(const ExportLog &) = delete;

    // Writes line plus a line break as UTF-8 in one write call: lines of the job's threads and the
    // children's output never cut into each other. Write errors are ignored, since a log that cannot
    // take a line must not stop the export.
    void write_line(const QString &line);
    // Writes bytes as they are (a program's output passed on), in one write call where the system
    // takes them whole. Errors are ignored as above.
    void write(const QByteArray &bytes);
    // Everything written so far reaches the disk.
    void flush();

    // The programs of the run write into the log themselves, as their standard output and error:
    // passing their output on through this process would cut it into our own lines. Valid as long
    // as the log is.
    int child_output() const { return fd.get(); }
    const QString &path() const { return file_path; }

    // text between single quotes. Inside, "\" becomes "\\", "'" becomes "\'", line feed, carriage
    // return and tab become "\n", "\r", "\t", and every other control character (U+0000-U+001F,
    // U+007F-U+009F) becomes "\xHH"; everything else stays as it is. A quoted ID never breaks a line.
    static QString quoted(const QString &text);

private:
    QString file_path;
    FileDescriptor fd;
};
