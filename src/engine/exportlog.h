#pragma once
// Lines of the export log. During an export the process's standard output is the log file, shared
// with every Inkscape and Ghostscript process the job starts.

#include <QString>

namespace exportlog {

// text between single quotes. Inside, "\" becomes "\\", "'" becomes "\'", line feed, carriage return
// and tab become "\n", "\r", "\t", and every other control character (U+0000-U+001F, U+007F-U+009F)
// becomes "\xHH"; everything else stays as it is. A quoted ID therefore never breaks a log line.
QString quoted(const QString &text);

// Writes line plus a line break to file descriptor 1 as UTF-8 in one write call, unbuffered: lines of
// the job's threads and the children's output never cut into each other. Write errors are ignored,
// since a log that cannot take a line must not stop the export.
void write_line(const QString &line);

}  // namespace exportlog
