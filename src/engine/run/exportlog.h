#pragma once
// The export log: one file per run that the job's threads and every Inkscape and Ghostscript process
// of the run write to at once.

#include <QString>

class ExportLog
{
public:
    // Creates or empties path, readable by this user only. TesviraFileError when it cannot.
    explicit ExportLog(const QString &path);
    ~ExportLog();
    ExportLog(const ExportLog &) = delete;
    ExportLog &operator=(const ExportLog &) = delete;

    // Writes line plus a line break as UTF-8 in one write call: lines of the job's threads and the
    // children's output never cut into each other. Write errors are ignored, since a log that cannot
    // take a line must not stop the export.
    void write_line(const QString &line) const;
    // Everything written so far reaches the disk.
    void flush() const;

    // What children get as their standard output and error.
    int handle() const { return fd; }
    const QString &path() const { return file_path; }

    // text between single quotes. Inside, "\" becomes "\\", "'" becomes "\'", line feed, carriage
    // return and tab become "\n", "\r", "\t", and every other control character (U+0000-U+001F,
    // U+007F-U+009F) becomes "\xHH"; everything else stays as it is. A quoted ID never breaks a line.
    static QString quoted(const QString &text);

private:
    QString file_path;
    int fd = -1;
};
