/*
 * Appends to one log file through an unbuffered descriptor, which child processes can share. Lines
 * become UTF-8 bytes and go through write(), which carries on after a partial write and gives up
 * silently on an error. Quoting is separate: callers apply it to text that could otherwise break a
 * line.
 */
#include "engine/process/exportlog.h"

#include "engine/error.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

ExportLog::ExportLog(const QString &path) : file_path(path)
{
#ifdef Q_OS_WIN
    fd.reset(::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                      _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE));
#else
    // O_APPEND: the job and the children write through separate offsets, and every line must land at
    // the end. O_CLOEXEC: only the children of this run get it, through their own descriptors 1 and 2.
    fd.reset(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
#endif
    if (!fd.is_open())
        throw TesviraFileError(QStringLiteral("Cannot open the export log %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

void ExportLog::write_line(const QString &line)
{
    // The line break joins the text before writing, so both go out in the same call.
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    write(bytes);
}

void ExportLog::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
#ifdef Q_OS_WIN
        const int written = ::_write(fd.get(), data, static_cast<unsigned>(left));
#else
        const ssize_t written = ::write(fd.get(), data, static_cast<size_t>(left));
#endif
        // Interrupted before any byte was taken, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // If 60 of 100 bytes were taken, the next call starts at byte 60 with 40 left; another
        // writer's output may land between the two.
        data += written;
        left -= written;
    }
}

void ExportLog::flush()
{
#ifdef Q_OS_WIN
    ::_commit(fd.get());
#else
    ::fsync(fd.get());
#endif
}

QString ExportLog::quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        // Doubling the backslash keeps a typed backslash and "n" distinct from a real line feed,
        // which becomes "\n".
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            // Values here are at most 0x9f, so two hex digits always suffice: U+0007 becomes
            // "\x07", U+001B "\x1b".
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}
