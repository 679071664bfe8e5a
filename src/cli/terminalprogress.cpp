#include "cli/terminalprogress.h"

#include <QTimer>

#include <sys/ioctl.h>
#include <unistd.h>

TerminalProgress::TerminalProgress(int fd, bool quiet, QObject *parent)
    : QObject(parent), fd(fd), quiet(quiet), terminal(::isatty(fd) == 1), ticker(new QTimer(this))
{
    // The elapsed time keeps moving between files, slow ones included.
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, this, &TerminalProgress::redraw);
}

QString TerminalProgress::clock_text(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TerminalProgress::start(int total_outputs)
{
    total = total_outputs;
    done = 0;
    // A watch starts one run after another: the last file of the one before is not this one's.
    file.clear();
    clock.start();
    if (quiet || !terminal)
        return;
    redraw();
    ticker->start();
}

void TerminalProgress::update(const ExportProgress &event)
{
    done = event.done;
    total = event.total;
    file = event.from_cache ? event.file + QStringLiteral(" (from the cache)") : event.file;
    if (quiet)
        return;
    if (terminal)
        redraw();
    else
        write(QStringLiteral("[%1/%2] %3\n").arg(done).arg(total).arg(file));
}

void TerminalProgress::redraw()
{
    if (quiet || !terminal)
        return;
    const qint64 elapsed = clock.elapsed() / 1000;
    QString line = QStringLiteral("[%1/%2] %3  %4 elapsed").arg(done).arg(total).arg(file).arg(clock_text(elapsed));
    if (done > 0 && done < total) {
        const qint64 left = clock.elapsed() * (total - done) / done / 1000;
        line += QStringLiteral(", about %1 left").arg(clock_text(left));
    }
    // A line longer than the terminal wraps, and "\r" would then redraw only its last part.
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line = line.left(size.ws_col - 4) + QStringLiteral("...");
    // Back to the line's start and clear it, so a shorter line leaves nothing of the longer one.
    write(QStringLiteral("\r\033[K") + line);
    drawn = true;
}

void TerminalProgress::note(const QString &text)
{
    if (drawn)
        write(QStringLiteral("\r\033[K"));
    write(text + QLatin1Char('\n'));
    if (drawn)
        redraw();
}

void TerminalProgress::finish()
{
    ticker->stop();
    if (drawn)
        write(QStringLiteral("\r\033[K"));
    drawn = false;
}

void TerminalProgress::write(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    qint64 at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n <= 0)
            return;
        at += n;
    }
}
