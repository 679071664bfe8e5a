#include "engine/files/stagedfile.h"

#include "engine/error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Longer extensions are left off the staging name: it must stay short for any target.
constexpr int longest_kept_extension = 16;

std::filesystem::path native_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

#ifndef Q_OS_WIN
QString system_message() { return QString::fromLocal8Bit(std::strerror(errno)); }
#endif

[[noreturn]] void cannot_write(const QString &target, const QString &reason)
{
    throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(target, reason));
}

QString staging_name(const QString &extension)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral(".tsv");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return name + extension;
}

// The target's last extension with its dot, or "" when it has none that is worth keeping.
QString kept_extension(const QString &file_name)
{
    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || file_name.size() - dot > longest_kept_extension)
        return QString();
    return file_name.mid(dot);
}

#ifndef Q_OS_WIN
// The work that follows may take long (an outside program rendering the file); a name the folder
// cannot hold is refused before it starts rather than at the rename.
void check_name_fits(const QString &target, const QFileInfo &info)
{
    const long limit = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (limit > 0 && QFile::encodeName(info.fileName()).size() > limit)
        cannot_write(target, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
}
#endif

}  // namespace

StagedFile::StagedFile(const QString &target) : target(target)
{
    const QFileInfo info(target);
#ifndef Q_OS_WIN
    check_name_fits(target, info);
#endif
    const QString extension = kept_extension(info.fileName());
    QString reason;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = info.absolutePath() + QLatin1Char('/') + staging_name(extension);
#ifdef Q_OS_WIN
        QFile file(candidate);
        // NewOnly never opens a file that is already there.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            staging = candidate;
            return;
        }
        reason = file.errorString();
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(candidate))
            break;
#else
        // O_EXCL never opens a file that is already there; 0666 leaves the rest to the umask.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            staging = candidate;
            if (::close(fd) != 0) {
                reason = system_message();
                break;
            }
            return;
        }
        reason = system_message();
        if (errno != EEXIST)
            break;
#endif
    }
    if (!staging.isEmpty())
        QFile::remove(staging);
    staging.clear();
    cannot_write(target, reason);
}

StagedFile::~StagedFile()
{
    if (!committed)
        QFile::remove(staging);
}

void StagedFile::write(const char *data, qint64 size)
{
#ifdef Q_OS_WIN
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(data, size) != size || !file.flush())
        cannot_write(target, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        cannot_write(target, file.errorString());
#else
    // Straight to the system: QFile reports a failed write as "Unknown error", and the reason (a
    // full disk, a size limit) is what the user needs to read.
    const int fd = ::open(QFile::encodeName(staging).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        cannot_write(target, system_message());
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const QString reason = written < 0 ? system_message() : QStringLiteral("nothing was written");
            ::close(fd);
            cannot_write(target, reason);
        }
        data += written;
        size -= written;
    }
    // Some file systems (network ones above all) report a full disk only here.
    if (::close(fd) != 0)
        cannot_write(target, system_message());
#endif
}

void StagedFile::copy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));

    StagedFile staged(target);
    staged.write(bytes);
    staged.keep_time_of(source);
    staged.commit();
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
    if (committed)
        return;
    std::error_code error;
    std::filesystem::rename(native_path(staging), native_path(target), error);
    if (error)
        cannot_write(target, QString::fromStdString(error.message()));
    committed = true;
}
