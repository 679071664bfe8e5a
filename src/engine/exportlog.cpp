/*
 * Escapes text for the export log and writes finished lines straight to file descriptor 1, past
 * any buffer of the C or C++ library.
 */
#include "engine/exportlog.h"

#include <QByteArray>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace exportlog {

QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            // Two hex digits are enough, as the highest code here is 0x9f; U+001B becomes "\x1b".
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

void write_line(const QString &line)
{
    // The line break joins the same buffer, so line and break go out together.
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take only part of the bytes; the loop then sends the rest from where it stopped.
    while (left > 0) {
#ifdef Q_OS_WIN
        const int written = ::_write(1, data, static_cast<unsigned>(left));
#else
        const ssize_t written = ::write(1, data, static_cast<size_t>(left));
#endif
        // A signal came before anything was written: the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero also ends the loop, which would otherwise never finish.
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

}  // namespace exportlog
