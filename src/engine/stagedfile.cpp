/*
 * Carries out the staged replacement with QFile for the content and std::filesystem for times and
 * the rename. The constructor claims an unused name, writing fills it, keep_time_of() may follow,
 * and commit() comes last. A time copied before the last write would be overwritten by that write.
 */
#include "engine/stagedfile.h"

#include "engine/error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

// Converts as QFile does for its own calls, so both libraries reach the same file when the name is
// not ASCII.
std::filesystem::path native_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

[[noreturn]] void cannot_write(const QString &target, const QString &reason)
{
    throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(target, reason));
}

}  // namespace

StagedFile::StagedFile(const QString &target) : target(target)
{
    const QFileInfo info(target);
    QString reason;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Staying in the target's folder keeps the rename within one directory: a.png with the
        // draw 0x12ab9f gives .a.png.0012ab9f.part.
        const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                  + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(candidate);
        // NewOnly never opens a file that is already there.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            staging = candidate;
            return;
        }
        // Only a name already taken is worth another draw; other failures end the loop at once.
        reason = file.errorString();
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(candidate))
            break;
    }
    cannot_write(target, reason);
}

StagedFile::~StagedFile()
{
    if (!committed)
        QFile::remove(staging);
}

void StagedFile::write(const char *data, qint64 size)
{
    // WriteOnly truncates, so a second call replaces the content instead of adding to it.
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly) || file.write(data, size) != size || !file.flush())
        cannot_write(target, file.errorString());
    file.close();
    // close() returns nothing, so a late failure shows only here.
    if (file.error() != QFileDevice::NoError)
        cannot_write(target, file.errorString());
}

void StagedFile::keep_time_of(const QString &source)
{
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(native_path(source), error);
    if (!error)
        std::filesystem::last_write_time(native_path(staging), modified, error);
    if (error)
        throw TesviraFileError(QStringLiteral("Cannot keep the time of %1 on %2: %3")
                                   .arg(source, target, QString::fromStdString(error.message())));
}

void StagedFile::commit()
{
    std::error_code error;
    std::filesystem::rename(native_path(staging), native_path(target), error);
    if (error)
        cannot_write(target, QString::fromStdString(error.message()));
    // Reached only after the rename; until then the destructor still removes the staging file.
    committed = true;
}
