#include "engine/files/ziparchive.h"

#include "engine/error.h"
#include "engine/files/sourcedate.h"
#include "engine/files/stagedfile.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

struct ZipDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

class ZipError
{
public:
    ZipError() { zip_error_init(&error); }
    explicit ZipError(int code) { zip_error_init_with_code(&error, code); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError &) = delete;
    ZipError &operator=(const ZipError &) = delete;

    QString text() { return QString::fromUtf8(zip_error_strerror(&error)); }

    zip_error_t error;
};

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw TesviraFileError(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

zip_source_t *file_source(const QString &path, zip_error_t *error)
{
#ifdef Q_OS_WIN
    return zip_source_win32w_create(reinterpret_cast<const wchar_t *>(path.utf16()), 0, -1, error);
#else
    return zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, error);
#endif
}

zip_t *open_new_archive(const QString &path, zip_error_t *error)
{
    zip_source_t *source = file_source(path, error);
    if (!source)
        return nullptr;
    zip_t *archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!archive)
        zip_source_free(source);
    return archive;
}

// The time to give libzip so that every member reads the source date: a ZIP stores local clock
// readings, which libzip takes from the time given through the machine's time zone, so the time
// given is the one whose local reading is the source date's UTC reading, on any machine. ZIP times
// start in 1980.
time_t member_time()
{
    const time_t dos_start = 315532800;
    const time_t epoch = std::max<time_t>(static_cast<time_t>(sourcedate::epoch()), dos_start);
    std::tm utc{};
#ifdef Q_OS_WIN
    gmtime_s(&utc, &epoch);
#else
    gmtime_r(&epoch, &utc);
#endif
    utc.tm_isdst = -1;
    return std::mktime(&utc);
}

}  // namespace

ZipArchive::ZipArchive(const QString &path) : archive_path(path) {}

void ZipArchive::add_file(const QString &source, const QString &name) { add({source, name.toUtf8(), {}, false}); }

void ZipArchive::add_bytes(const QByteArray &bytes, const QString &name, const QString &source)
{
    add({source, name.toUtf8(), bytes, true});
}

void ZipArchive::add(Member added)
{
    for (const Member &member : members)
        if (member.name == added.name)
            fail(QStringLiteral("Cannot write"), archive_path,
                 QStringLiteral("two members would be named %1 (%2 and %3)")
                     .arg(QString::fromUtf8(added.name), member.source, added.source));
    members.push_back(std::move(added));
}

void ZipArchive::commit() const
{
    StagedFile staging(archive_path);
    if (members.empty()) {
        // libzip removes an archive left without members instead of writing one; an empty ZIP is
        // just its end record.
        QByteArray end_record(22, '\0');
        end_record.replace(0, 4, QByteArrayLiteral("PK\x05\x06"));
        staging.write(end_record);
    } else {
        write_members(staging.path());
    }
    staging.commit();
}

void ZipArchive::write_members(const QString &staging) const
{
    ZipError open_error;
    ZipHandle archive(open_new_archive(staging, &open_error.error));
    if (!archive)
        fail(QStringLiteral("Cannot write"), archive_path, open_error.text());

    for (const Member &member : members) {
        ZipError source_error;
        // The bytes live in members until zip_close has read them.
        zip_source_t *source = member.in_memory
                                   ? zip_source_buffer_create(member.bytes.constData(),
                                                              static_cast<zip_uint64_t>(member.bytes.size()), 0,
                                                              &source_error.error)
                                   : file_source(member.source, &source_error.error);
        if (!source)
            fail(QStringLiteral("Cannot read"), member.source, source_error.text());
        const zip_int64_t index = zip_file_add(archive.get(), member.name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(QStringLiteral("Cannot add"), member.source, QString::fromUtf8(zip_strerror(archive.get())));
        }
        // Neither the files' times nor their permissions on this machine reach the archive.
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_file_set_mtime(archive.get(), at, member_time(), 0) < 0
            || zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0)
            fail(QStringLiteral("Cannot add"), member.source, QString::fromUtf8(zip_strerror(archive.get())));
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
            fail(QStringLiteral("Cannot compress"), member.source, QString::fromUtf8(zip_strerror(archive.get())));
    }
    // The members are read, compressed and written only here: a file that vanished, a read error
    // and a full disk all show as a failed close.
    if (zip_close(archive.get()) < 0)
        fail(QStringLiteral("Cannot write"), archive_path, QString::fromUtf8(zip_strerror(archive.get())));
    archive.release();
}
