/*
 * Decides whether a path is one of the wanted tools by running it with a single argument and
 * looking for the tool's name in what it prints. Control goes from check through one of the is_
 * functions to names_program and run_probe, whose exceptions check turns into a Problem. Matching
 * answers are remembered under a key built from the file's current state, so a later check of an
 * unchanged program skips the run.
 */
#include "engine/process/toolprobe.h"

#include "engine/error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

#include <sys/stat.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace toolprobe {

namespace {

// A broken program could print without end; what a probe needs is at the start.
constexpr int output_cap = 1 << 20;
constexpr int output_excerpt = 300;

// Appends only what still fits: with 1048570 bytes held and 10 arriving, 6 are kept and the rest
// is dropped. run_probe goes on reading past the cap, so a talkative program can still come to its
// end.
void keep(QByteArray &output, const QByteArray &more)
{
    if (output.size() < output_cap)
        output += more.left(output_cap - output.size());
}

QString excerpt(const QByteArray &output)
{
    // The cut is made in bytes before decoding, so a character of several bytes lying across byte
    // 300 ends the excerpt as a replacement character.
    const QString text = QString::fromUtf8(output.left(output_excerpt)).trimmed();
    return text.isEmpty() ? QStringLiteral("(no output)") : text;
}

bool names_program(const QStringList &probe, const QString &name, QString *answer)
{
    const QString output = run_probe(probe.at(0), probe.at(1));
    if (!output.contains(name, Qt::CaseSensitive))
        return false;
    // Written only on a match; when the name is absent or run_probe throws, the caller's string
    // stays as it was.
    if (answer)
        *answer = output.trimmed();
    return true;
}

}  // namespace

QString run_probe(const QString &program, const QString &argument, int timeout_ms)
{
    const QFileInfo info(program);
    if (!info.exists())
        throw TesviraToolMissingError(QStringLiteral("%1 does not exist.").arg(program));
    if (info.isDir())
        throw TesviraLaunchError(QStringLiteral("Cannot start %1: it is a folder, not a program.").arg(program));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
    // An absolute path, so a bare name is never looked up on the command search path instead.
    process.start(info.absoluteFilePath(), {argument}, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeout_ms)) {
        throw TesviraLaunchError(QStringLiteral("Cannot start %1: %2").arg(program, process.errorString()));
    }

    // The clock starts anew once the program is running, so a call can take up to timeout_ms for
    // the start and timeout_ms again for the answer.
    QDeadlineTimer deadline(timeout_ms);
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(5000);
            throw TesviraToolExitError(
                QStringLiteral("%1 did not answer %2 within %3 s.").arg(program, argument).arg(timeout_ms / 1000.0));
        }
        // Waits in slices of at most 100 ms, so the state and the deadline are looked at again
        // even when the program prints nothing; with 40 ms left the slice is 40 ms.
        process.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 100)));
        keep(output, process.readAll());
    }
    keep(output, process.readAll());

    // The crash test comes first because an exit code means nothing after a crash.
    if (process.exitStatus() == QProcess::CrashExit) {
        throw TesviraToolExitError(
            QStringLiteral("%1 crashed when run with %2: %3").arg(program, argument, excerpt(output)));
    }
    if (process.exitCode() != 0) {
        throw TesviraToolExitError(QStringLiteral("%1 ended with exit status %2 when run with %3: %4")
                                       .arg(program)
                                       .arg(process.exitCode())
                                       .arg(argument, excerpt(output)));
    }
    return QString::fromUtf8(output);
}

QStringList inkscape_probe(const QString &inkscape) { return {inkscape, QStringLiteral("--version")}; }
QStringList ghostscript_probe(const QString &gs) { return {gs, QStringLiteral("--help")}; }
QStringList optipng_probe(const QString &optipng) { return {optipng, QStringLiteral("-version")}; }

QString optipng_program(const QString &given)
{
    return given.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("optipng")) : given;
}

bool is_inkscape(const QString &path, QString *answer)
{
    return names_program(inkscape_probe(path), QStringLiteral("Inkscape"), answer);
}

bool is_ghostscript(const QString &path, QString *answer)
{
    return names_program(ghostscript_probe(path), QStringLiteral("Ghostscript"), answer);
}

bool is_optipng(const QString &path, QString *answer)
{
    return names_program(optipng_probe(path), QStringLiteral("OptiPNG"), answer);
}

namespace {

// The program file as it is now: a program replaced, rebuilt or touched is another one. Empty when it
// cannot be read.
QString identity_of(const QString &path, bool (*is_it)(const QString &, QString *))
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // The is_it pointer is part of the key, so one file probed as Inkscape and as Ghostscript has
    // two entries. The status change time tells apart a replaced file whose modification time was
    // set back.
    return QStringLiteral("%1|%2|%3|%4|%5.%6|%7.%8")
        .arg(reinterpret_cast<quintptr>(is_it))
        .arg(QFileInfo(path).absoluteFilePath())
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec)
        .arg(info.st_ctim.tv_sec)
        .arg(info.st_ctim.tv_nsec);
}

// Programs that answered as themselves, by identity: a window exporting again, or a command watching
// a drawing, does not wait for Inkscape to start just to say its version once more.
std::mutex answered_mutex;
// Holds matches only. A failed check leaves no entry, so the next check of that path runs the
// program again.
QHash<QString, QString> answered;

}  // namespace

Verdict check(const QString &path, bool (*is_it)(const QString &, QString *))
{
    if (path.isEmpty())
        return {Problem::Unset, QString(), QString()};
    // Read before the probe and once more after it: a program replaced in between gives two
    // different keys, and its answer is returned but not remembered.
    const QString identity = identity_of(path, is_it);
    if (!identity.isEmpty()) {
        // The lock covers the lookup and the copy of the answer but not the probe, so one slow
        // program does not hold up checks of others.
        const std::lock_guard<std::mutex> guard(answered_mutex);
        const auto found = answered.constFind(identity);
        if (found != answered.cend())
            return {Problem::None, QString(), *found};
    }
    try {
        Verdict found;
        if (!is_it(path, &found.answer)) {
            found.problem = Problem::NotTheTool;
        } else if (!identity.isEmpty() && identity == identity_of(path, is_it)) {
            const std::lock_guard<std::mutex> guard(answered_mutex);
            answered.insert(identity, found.answer);
        }
        return found;
    } catch (const TesviraToolMissingError &error) {
        return {Problem::Missing, error.text(), QString()};
    } catch (const TesviraLaunchError &error) {
        return {Problem::CannotStart, error.text(), QString()};
    } catch (const TesviraToolExitError &error) {
        return {Problem::BadAnswer, error.text(), QString()};
    }
}

}  // namespace toolprobe
