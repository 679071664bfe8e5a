/*
 * Collects members in memory and writes them as one ZIP through a staged file, which is committed
 * only once the archive is complete. libzip does the packing, while names that occur more than
 * once take a detour: write_members() stores the repeats under placeholders, and restore_names()
 * then patches the closed file byte by byte. The patching works in place, so it depends on each
 * placeholder being exactly as long as the name it stands for. Failures surface as
 * TesviraFileError and leave commit() before the staged file is committed.
 */
#include "engine/ziparchive.h"

#include "engine/error.h"
#include "engine/stagedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// Discarding drops pending changes without writing them, so an exception halfway through
// write_members() frees the archive and does not try to finish it.
struct ZipDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// Owns a zip_error_t, whose message string libzip allocates on demand. Copying is disabled because
// two copies would free the same string.
class ZipError
{
public:
    ZipError() { zip_error_init(&error); }
    explicit ZipError(int code) { zip_error_init_with_code(&error, code); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError &) = delete;
    ZipError &operator=(const ZipError &) = delete;

    // Not const, since libzip stores the composed message inside the error; the QString is a copy
    // and outlives it.
    QString text() { return QString::fromUtf8(zip_error_strerror(&error)); }

    zip_error_t error;
};

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    // The three-argument arg() substitutes in a single pass, so a path that itself contains "%3"
    // is not expanded again.
    throw TesviraFileError(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

zip_source_t *file_source(const QString &path, zip_error_t *error)
{
#ifdef Q_OS_WIN
    // The wide-character call keeps names that the current Windows code page cannot express. The
    // arguments 0 and -1 select the whole file, from its start to its end.
    return zip_source_win32w_create(reinterpret_cast<const wchar_t *>(path.utf16()), 0, -1, error);
#else
    return zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, error);
#endif
}

zip_t *open_new_archive(const QString &path, zip_error_t *error)
{
    // On success the archive owns the source; on failure the source still belongs to the caller,
    // hence the explicit free below. TRUNCATE makes libzip ignore whatever the file already holds.
    zip_source_t *source = file_source(path, error);
    if (!source)
        return nullptr;
    zip_t *archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!archive)
        zip_source_free(source);
    return archive;
}

// ---- Repeated names -----------------------------------------------------------------------------
// libzip refuses a second member under a name it already holds. Such a member is written under a
// placeholder of the same byte length, and afterwards the placeholder bytes in its local header and
// its central directory entry are replaced by the real name: no offset, size or checksum depends on
// the name's bytes.

QByteArray placeholder_name(int length, const QSet<QByteArray> &taken, const QByteArray &for_name)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Counts n upwards and writes it in base 62 at the right end of a run of "_". For length 3 the
    // candidates are "___", "__1", up to "__z" for 61, then "_10" for 62. No candidate comes
    // twice, because "_" is not a digit and leading zeros are not written.
    for (quint64 n = 0;; ++n) {
        QByteArray candidate(length, '_');
        quint64 rest = n;
        for (int i = length - 1; i >= 0 && rest > 0; --i) {
            candidate[i] = digits[rest % 62];
            rest /= 62;
        }
        // Digits left over mean that n no longer fits the length, so every candidate has been
        // tried. A one-byte name has 62 of them ("_" and "1" to "z"); an empty name has none
        // besides itself, so repeating it fails here.
        if (rest > 0)
            throw TesviraFileError(
                QStringLiteral("Too many files named %1 for one archive").arg(QString::fromUtf8(for_name)));
        if (!taken.contains(candidate))
            return candidate;
    }
}

quint64 read_le(const QByteArray &bytes, int at, int size)
{
    // ZIP stores numbers with the lowest byte first, so the loop runs from the last byte down: the
    // bytes 2E 01 give 0x012E, or 302. The caller makes sure that at + size lies within bytes.
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

void write_le16(QByteArray &bytes, int at, quint16 value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

bool is_ascii(const QByteArray &name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Bit 11 of the general purpose flags marks a UTF-8 name; libzip sets it for non-ASCII names only.
quint16 name_flags(quint16 flags, const QByteArray &name)
{
    // The placeholder is pure ASCII, so libzip left the bit clear for it. Without this correction
    // a restored "é.pdf" would be shown with the wrong characters by readers that trust the flag.
    return is_ascii(name) ? static_cast<quint16>(flags & ~0x0800u) : static_cast<quint16>(flags | 0x0800u);
}

// Random access to the finished archive for patching. Each failed or short access throws, so
// callers may use the returned bytes without checking their length.
class ArchiveFile
{
public:
    explicit ArchiveFile(const QString &path) : file(path)
    {
        // ReadWrite without Truncate keeps the existing content, which is what gets patched.
        if (!file.open(QIODevice::ReadWrite))
            fail(QStringLiteral("Cannot write"), path, file.errorString());
    }

    QByteArray read_at(quint64 offset, quint64 size)
    {
        if (!file.seek(static_cast<qint64>(offset)))
            broken();
        QByteArray bytes = file.read(static_cast<qint64>(size));
        if (static_cast<quint64>(bytes.size()) != size)
            broken();
        return bytes;
    }

    void write_at(quint64 offset, const QByteArray &bytes)
    {
        if (!file.seek(static_cast<qint64>(offset)) || file.write(bytes) != bytes.size())
            fail(QStringLiteral("Cannot write"), file.fileName(), file.errorString());
    }

    qint64 size() const { return file.size(); }

    [[noreturn]] void broken() { fail(QStringLiteral("Unexpected layout in"), file.fileName(), QStringLiteral("archive")); }

    void finish()
    {
        // Flushing first lets a write error, such as a full disk, be reported; close() returns
        // nothing that could tell of it.
        if (!file.flush())
            fail(QStringLiteral("Cannot write"), file.fileName(), file.errorString());
        file.close();
    }

private:
    QFile file;
};

// Walks the central directory from the end of the file backwards to its start, then entry by
// entry. Entries whose name is a key of real_names (placeholder to real name) are corrected in
// both places the name is stored.
void restore_names(const QString &path, const QHash<QByteArray, QByteArray> &real_names)
{
    ArchiveFile archive(path);
    // libzip writes no archive comment, but a tail of the largest possible comment is searched anyway.
    const quint64 size = static_cast<quint64>(archive.size());
    // The end record takes 22 bytes and its comment at most 65535, so the last 65557 bytes must
    // contain it. A smaller file is read whole.
    const quint64 tail_size = std::min<quint64>(size, 22 + 0xffff);
    const quint64 tail_start = size - tail_size;
    const QByteArray tail = archive.read_at(tail_start, tail_size);
    const int end_record = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end_record < 0 || end_record + 22 > tail.size())
        archive.broken();
    quint64 entries = read_le(tail, end_record + 10, 2);
    quint64 directory_size = read_le(tail, end_record + 12, 4);
    quint64 directory_offset = read_le(tail, end_record + 16, 4);
    // A field filled with ones means that the value did not fit and is kept in the ZIP64 records.
    // More than 65534 members or a directory starting beyond 4 GiB leads here.
    if (entries == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff) {
        if (tail_start + static_cast<quint64>(end_record) < 20)
            archive.broken();
        // The 20-byte ZIP64 locator stands directly before the end record and holds, at byte 8,
        // the offset of the ZIP64 end record, whose fixed part is 56 bytes long.
        const QByteArray locator = archive.read_at(tail_start + static_cast<quint64>(end_record) - 20, 20);
        if (!locator.startsWith(QByteArrayLiteral("PK\x06\x07")))
            archive.broken();
        const QByteArray record = archive.read_at(read_le(locator, 8, 8), 56);
        if (!record.startsWith(QByteArrayLiteral("PK\x06\x06")))
            archive.broken();
        entries = read_le(record, 32, 8);
        directory_size = read_le(record, 40, 8);
        directory_offset = read_le(record, 48, 8);
    }

    QByteArray directory = archive.read_at(directory_offset, directory_size);
    int at = 0;
    for (quint64 entry = 0; entry < entries; ++entry) {
        // An entry has 46 fixed bytes, followed by name, extra field and comment. The bounds are
        // checked before any field is read.
        if (at + 46 > directory.size() || !directory.mid(at, 4).startsWith(QByteArrayLiteral("PK\x01\x02")))
            archive.broken();
        const quint16 flags = static_cast<quint16>(read_le(directory, at + 8, 2));
        const quint64 compressed = read_le(directory, at + 20, 4);
        const quint64 uncompressed = read_le(directory, at + 24, 4);
        const int name_length = static_cast<int>(read_le(directory, at + 28, 2));
        const int extra_length = static_cast<int>(read_le(directory, at + 30, 2));
        const int comment_length = static_cast<int>(read_le(directory, at + 32, 2));
        quint64 local_offset = read_le(directory, at + 42, 4);
        // With a name of 9 bytes, an extra field of 24 and no comment, the next entry starts 79
        // bytes further on.
        const int next = at + 46 + name_length + extra_length + comment_length;
        if (next > directory.size())
            archive.broken();

        // Placeholders are chosen apart from every real name, so a match here can only be a
        // repeated member.
        const auto real = real_names.constFind(directory.mid(at + 46, name_length));
        if (real != real_names.constEnd()) {
            if (local_offset == 0xffffffff) {
                // ZIP64 extra field: sizes first, each present only when its 32-bit field overflowed.
                int extra = at + 46 + name_length;
                const int extra_end = extra + extra_length;
                bool found = false;
                while (extra + 4 <= extra_end) {
                    const quint64 id = read_le(directory, extra, 2);
                    const int length = static_cast<int>(read_le(directory, extra + 2, 2));
                    if (id == 0x0001) {
                        // If only the uncompressed size overflowed, its 8 bytes come first and the
                        // offset is found at extra + 12; if both sizes did, at extra + 20.
                        int field = extra + 4;
                        if (uncompressed == 0xffffffff)
                            field += 8;
                        if (compressed == 0xffffffff)
                            field += 8;
                        if (field + 8 > extra + 4 + length)
                            archive.broken();
                        local_offset = read_le(directory, field, 8);
                        found = true;
                        break;
                    }
                    extra += 4 + length;
                }
                if (!found)
                    archive.broken();
            }
            // The local header repeats the name right after its 30 fixed bytes. Comparing the name
            // length guards against writing over file data if the offset were wrong.
            const QByteArray local = archive.read_at(local_offset, 30);
            if (!local.startsWith(QByteArrayLiteral("PK\x03\x04"))
                || static_cast<int>(read_le(local, 26, 2)) != name_length)
                archive.broken();
            QByteArray local_flags(2, '\0');
            write_le16(local_flags, 0, name_flags(static_cast<quint16>(read_le(local, 6, 2)), *real));
            archive.write_at(local_offset + 6, local_flags);
            archive.write_at(local_offset + 30, *real);

            write_le16(directory, at + 8, name_flags(flags, *real));
            // Old and new name have equal length, so the directory keeps its size and next stays
            // valid.
            directory.replace(at + 46, name_length, *real);
        }
        at = next;
    }
    // The directory goes back in one write after all entries have been checked, to the same offset
    // and with the same size.
    archive.write_at(directory_offset, directory);
    archive.finish();
}

}  // namespace

ZipArchive::ZipArchive(const QString &path) : archive_path(path) {}

void ZipArchive::add_file(const QString &source, const QString &name)
{
    // Names are kept as UTF-8 bytes because repeats and placeholder lengths are judged by bytes,
    // not characters. The source is only noted here; it must still exist when commit() runs.
    members.push_back({source, name.toUtf8()});
}

void ZipArchive::commit() const
{
    StagedFile staging(archive_path);
    if (members.empty()) {
        // libzip removes an archive left without members; an empty ZIP is just its end record.
        QByteArray end_record(22, '\0');
        // Replacing four bytes with four keeps the record at 22 bytes. The zeros that remain state
        // no entries, an empty directory and no comment.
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

    // All real names are gathered before the first placeholder is picked. For the members "a",
    // "a", "_" the second "a" would otherwise take "_", and libzip would then refuse the third
    // member; this way it gets "1".
    QSet<QByteArray> taken;
    for (const Member &member : members)
        taken.insert(member.name);
    QSet<QByteArray> stored;
    QHash<QByteArray, QByteArray> real_names;
    for (const Member &member : members) {
        QByteArray name = member.name;
        if (stored.contains(name)) {
            name = placeholder_name(static_cast<int>(member.name.size()), taken, member.name);
            // A third member of the same name must not receive this placeholder again.
            taken.insert(name);
            real_names.insert(name, member.name);
        }
        stored.insert(member.name);

        ZipError source_error;
        zip_source_t *source = file_source(member.source, &source_error.error);
        if (!source)
            fail(QStringLiteral("Cannot read"), member.source, source_error.text());
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Only a successful zip_file_add() takes over the source, so it has to be freed here.
            zip_source_free(source);
            fail(QStringLiteral("Cannot add"), member.source, QString::fromUtf8(zip_strerror(archive.get())));
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
            fail(QStringLiteral("Cannot compress"), member.source, QString::fromUtf8(zip_strerror(archive.get())));
    }
    // libzip reads the source files only now, so a source that vanished or became unreadable after
    // being added is reported here, under the archive's path.
    if (zip_close(archive.get()) < 0)
        fail(QStringLiteral("Cannot write"), archive_path, QString::fromUtf8(zip_strerror(archive.get())));
    // A successful zip_close() has already freed the archive, and the handle would discard it a
    // second time. After a failure it still owns the archive, which is why the release comes after
    // the check.
    archive.release();

    // Patching needs the closed file, since the headers and the directory are not on disk before
    // zip_close().
    if (!real_names.isEmpty())
        restore_names(staging, real_names);
}
