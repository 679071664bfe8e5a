/*
 * Keeps computed files on disk by key and hands them back only after checking them. put() and
 * put_bytes() store a header with the size and digest in front of the content; read() checks the
 * content against that header, drops an entry that fails and renews the time of one that passes,
 * and take() builds on read() to write a copy elsewhere. trim() relies on those times to choose
 * what goes first. No index is held in memory: the folder itself is the whole state, so separate
 * runs can share it.
 */
#include "engine/files/filecache.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <vector>

namespace {

// An entry that starts otherwise counts as damaged and read() removes it, so a change here
// discards existing entries as they are read.
const QByteArray magic = QByteArrayLiteral("tesvira-cache 1 ");

QByteArray header(const QByteArray &bytes)
{
    // For the content "abc" the size field is 3, followed by 64 hex digits and the newline that
    // ends the header.
    return magic + QByteArray::number(bytes.size()) + ' '
           + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
}

// The file's bytes when the entry is whole; null otherwise.
QByteArray whole_content(const QByteArray &entry)
{
    // Only the first newline ends the header; later ones belong to the content.
    const int end = entry.indexOf('\n');
    if (end < 0 || !entry.startsWith(magic))
        return QByteArray();
    const QList<QByteArray> fields = entry.left(end).mid(magic.size()).split(' ');
    bool number = false;
    // With other than two fields, number stays false, and the test below stops before it reaches
    // fields[1].
    const qint64 size = fields.size() == 2 ? fields[0].toLongLong(&number) : -1;
    const QByteArray content = entry.mid(end + 1);
    if (!number || size != content.size()
        || QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() != fields[1])
        return QByteArray();
    // An empty file is a valid entry, so it must come back empty but not null: read() and take()
    // treat null as a miss.
    return content.isNull() ? QByteArray("") : content;
}

}  // namespace

FileCache::FileCache(const QString &folder) : root(QDir(folder).absolutePath()) {}

QString FileCache::entry_path(const QByteArray &key) const
{
    const QString name = QString::fromLatin1(key);
    return root + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name;
}

// Unlike read(), this leaves the entry's time alone, so trim() does not count it as a use.
bool FileCache::has(const QByteArray &key) const { return QFileInfo(entry_path(key)).isFile(); }

QByteArray FileCache::read(const QByteArray &key) const
{
    QFile file(entry_path(key));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = whole_content(file.readAll());
    // Closed here because the same QFile is opened again below, for writing, to set the time.
    file.close();
    if (content.isNull()) {
        file.remove();
        return QByteArray();
    }
    // Another run may have replaced the entry meanwhile: its time is then its own, and just as new.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return content;
}

bool FileCache::take(const QByteArray &key, const QString &target) const
{
    const QByteArray content = read(key);
    if (content.isNull())
        return false;
    // Staged only once the content has passed its check, so a miss never touches target.
    StagedFile staged(target);
    staged.write(content);
    staged.commit();
    return true;
}

void FileCache::put(const QByteArray &key, const QString &source) const
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, input.errorString()));
    put_bytes(key, input.readAll());
}

void FileCache::put_bytes(const QByteArray &key, const QByteArray &content) const
{
    const QString target = entry_path(key);
    const QString folder = QFileInfo(target).absolutePath();
    // mkpath() also succeeds when the folder is already there, as it is after the first key with
    // these two characters.
    if (!QDir().mkpath(folder))
        throw TesviraFileError(QStringLiteral("Cannot create the cache folder %1").arg(folder));
    // Written beside the entry under a name no other writer picks, then renamed over it: a reader
    // on any machine sees the old entry or the new one.
    StagedFile staged(target);
    staged.write(header(content));
    staged.write(content);
    staged.commit();
}

int FileCache::trim(qint64 limit) const
{
    struct Entry {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<Entry> entries;
    qint64 total = 0;
    // A younger temporary file may belong to a writer still at work, so trim() spares it.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addDays(-1);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Dot files count neither towards the total nor towards the number returned.
        if (info.fileName().startsWith(QLatin1Char('.'))) {
            if (info.lastModified() < stale)
                QFile::remove(info.filePath());
            continue;
        }
        entries.push_back({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    // Oldest use first; the path settles equal times, so the order does not depend on the
    // directory listing.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.used != b.used ? a.used < b.used : a.path < b.path; });
    int removed = 0;
    // With sizes 4, 3 and 5 from oldest to newest and a limit of 8, the total of 12 drops to 8
    // after the first, and the loop stops.
    for (const Entry &entry : entries) {
        if (total <= limit)
            break;
        if (QFile::remove(entry.path))
            ++removed;
        total -= entry.size;
    }
    return removed;
}

bool FileCache::size_from_text(const QString &text, qint64 *bytes)
{
    static const struct {
        QChar unit;
        qint64 factor;
    } units[] = {{QLatin1Char('k'), qint64(1) << 10},
                 {QLatin1Char('m'), qint64(1) << 20},
                 {QLatin1Char('g'), qint64(1) << 30},
                 {QLatin1Char('t'), qint64(1) << 40}};
    QString number = text.trimmed();
    qint64 factor = 1;
    for (const auto &unit : units)
        if (number.endsWith(unit.unit, Qt::CaseInsensitive)) {
            factor = unit.factor;
            number.chop(1);
        }
    bool ok = false;
    const qint64 value = number.toLongLong(&ok);
    // Dividing the bound by the factor keeps the product from overflowing: with "g" the value may
    // be at most 2^32. toLongLong() would accept a leading plus, so that is refused separately.
    // "64k" passes and gives 65536, while "1.5G" fails as no whole number. On failure *bytes keeps
    // its old value.
    if (!ok || value < 0 || number.startsWith(QLatin1Char('+')) || value > (qint64(1) << 62) / factor)
        return false;
    *bytes = value * factor;
    return true;
}
