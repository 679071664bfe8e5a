/*
 * Reads, checks and writes the JSON record of a run's output files, and asks the file system
 * whether a listed file is still what its entry says. load() turns the file into entries, refusing
 * the whole of it at the first entry that is not whole, and notes the file's modification time;
 * save() writes the same fields back. holds() needs that time: it decides whether a stamp from
 * state_of() may stand for reading the file. A Manifest that was not loaded has 0 there, so its
 * files are judged by size and digest.
 */
#include "engine/incremental/manifest.h"

#include "engine/files/stagedfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QLatin1String manifest_name(".tesvira-manifest.json");
const QLatin1String kind_value("tesvira-manifest");
constexpr int version_value = 1;
// A manifest lists a few files per object; anything far larger is not one of ours.
constexpr qint64 largest_manifest = qint64(1) << 30;

// SHA-256 gives 32 bytes, so 64 hex digits. Capitals are refused because toHex() writes small
// letters and digests are compared byte for byte.
bool is_hex_digest(const QByteArray &text)
{
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A path the manifest may name: inside the output folder, never above it or absolute. Any other
// character may be part of a name (a booklet is named after the pattern, "\d" and all).
bool is_inner_path(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // split() keeps empty parts, so "PNG//a.png" and "PNG/" are refused here, as is
    // "PNG/../../a.png" for its "..".
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Three numbers with one space between them, as state_of() writes them: "12 500 700" passes, "12
// 500" does not. The inode is unsigned; the times are signed, since a time before 1970 is
// negative.
bool is_stamp(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 3)
        return false;
    bool inode = false, modified = false, changed = false;
    parts[0].toULongLong(&inode);
    parts[1].toLongLong(&modified);
    parts[2].toLongLong(&changed);
    return inode && modified && changed;
}

// The cast comes before the multiplication, so the product is made in 64 bits, enough for dates up
// to the year 2262.
qint64 nanoseconds(const struct timespec &time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; }

// The pages of a booklet's entry, when it names them: false when they are there but not whole.
bool read_pages(const QJsonValue &value, QList<Manifest::Page> *pages)
{
    // An entry without "pages" is whole: save() leaves the field out when the list is empty.
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject page = item.toObject();
        const QJsonValue object = page.value(QLatin1String("object"));
        const QByteArray key = page.value(QLatin1String("key")).toString().toLatin1();
        if (!object.isString() || object.toString().isEmpty() || !is_hex_digest(key))
            return false;
        pages->append({object.toString(), key});
    }
    return true;
}

}  // namespace

// Doubt counts as written: the answer is true when either file cannot be examined, and when both
// times are equal, since the order of two writes in one clock tick cannot be told.
bool Manifest::written_since(const QString &file, const QString &manifest_file)
{
    struct stat manifest, other;
    if (manifest_file.isEmpty() || ::stat(QFile::encodeName(manifest_file).constData(), &manifest) != 0)
        return true;
    return ::stat(QFile::encodeName(file).constData(), &other) != 0
           || nanoseconds(other.st_mtim) >= nanoseconds(manifest.st_mtim);
}

Manifest::FileState Manifest::state_of(const QString &path)
{
    FileState state;
    struct stat status;
    // lstat, not stat: a link put in the place of an output must not pass for the file it points
    // to. For anything but a plain file the state keeps its defaults, and holds() then says no.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return state;
    state.regular = true;
    state.size = status.st_size;
    state.changed_ns = nanoseconds(status.st_ctim);
    state.stamp = QByteArray::number(quint64(status.st_ino)) + ' ' + QByteArray::number(nanoseconds(status.st_mtim))
                  + ' ' + QByteArray::number(state.changed_ns);
    return state;
}

// Goes from cheap to dear: type and size, then the stamp, then a digest of the whole file. A file
// that was only touched, its bytes unchanged, fails the stamp but still passes by its digest.
bool Manifest::holds(const QString &path, const Entry &entry, const FileState &state) const
{
    if (!state.regular || state.size != entry.size)
        return false;
    if (!entry.stamp.isEmpty() && entry.stamp == state.stamp && state.changed_ns < written_ns)
        return true;
    // An unreadable file gives an empty digest, which never equals the 64 digits load() demands of
    // an entry.
    return file_digest(path) == entry.sha256;
}

QString Manifest::path_in(const QString &outputdir) { return outputdir + QLatin1Char('/') + manifest_name; }

QString Manifest::path_for(const ExportRequest &request)
{
    if (!request.manifest)
        return QString();
    return request.manifest_file.isEmpty() ? path_in(request.outputdir) : request.manifest_file;
}

QByteArray Manifest::file_digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file piece by piece, and fails when the end is not reached, so a half-read file
    // gets no digest.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

Manifest Manifest::load(const QString &path, QString *problem)
{
    problem->clear();
    QFile file(path);
    if (!file.exists())
        return Manifest();
    // Each refusal returns an empty manifest and a reason. A manifest that does not exist returned
    // above without one: a first run is no problem to report.
    const auto refuse = [&](const QString &why) {
        *problem =
            QStringLiteral("the manifest %1 is not used (%2): every file is made again").arg(file.fileName(), why);
        return Manifest();
    };
    if (file.size() > largest_manifest)
        return refuse(QStringLiteral("it is too large to be one"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("it is damaged: %1 at byte %2").arg(parsed.errorString()).arg(parsed.offset));
    // If the root is an array, object() gives an empty object, so the lines below may ask it for
    // values. A missing version reads as 0 and is refused like a wrong one.
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QLatin1String("kind")).toString() != kind_value)
        return refuse(QStringLiteral("it is not a manifest of this program"));
    if (root.value(QLatin1String("version")).toInt() != version_value)
        return refuse(QStringLiteral("it is of another version"));

    Manifest manifest;
    // If this fails, written_ns stays 0, no present-day change time is older than that, and
    // holds() reads the files instead of trusting their stamps.
    struct stat status;
    if (::stat(QFile::encodeName(file.fileName()).constData(), &status) == 0)
        manifest.written_ns = nanoseconds(status.st_mtim);
    const QJsonObject files = root.value(QLatin1String("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject item = it.value().toObject();
        Entry entry;
        entry.object = item.value(QLatin1String("object")).toString();
        entry.format = item.value(QLatin1String("format")).toString();
        entry.key = item.value(QLatin1String("key")).toString().toLatin1();
        // A missing size, or one that is not a number, becomes -1, which the check below refuses.
        entry.size = static_cast<qint64>(item.value(QLatin1String("size")).toDouble(-1));
        entry.sha256 = item.value(QLatin1String("sha256")).toString().toLatin1();
        entry.stamp = item.value(QLatin1String("stamp")).toString().toLatin1();
        // One bad entry refuses the whole manifest, the entries already read included: nothing in
        // a damaged file is taken on trust.
        if (!is_inner_path(it.key()) || entry.format.isEmpty() || !is_hex_digest(entry.key)
            || !is_hex_digest(entry.sha256) || entry.size < 0 || !(entry.stamp.isEmpty() || is_stamp(entry.stamp))
            || !read_pages(item.value(QLatin1String("pages")), &entry.pages))
            return refuse(QStringLiteral("it is damaged: the entry of \"%1\" is not whole").arg(it.key()));
        manifest.entries.insert(it.key(), entry);
    }
    return manifest;
}

// Must keep to the fields and forms load() checks: an entry saved with an empty format or key
// would make the next load() refuse the whole file.
void Manifest::save(const QString &path) const
{
    QJsonObject files;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        QJsonObject item{{QStringLiteral("object"), it->object},
                         {QStringLiteral("format"), it->format},
                         {QStringLiteral("key"), QString::fromLatin1(it->key)},
                         {QStringLiteral("size"), static_cast<double>(it->size)},
                         {QStringLiteral("sha256"), QString::fromLatin1(it->sha256)}};
        // Nanoseconds since 1970 do not fit a JSON number's exact range: a string.
        if (!it->stamp.isEmpty())
            item.insert(QStringLiteral("stamp"), QString::fromLatin1(it->stamp));
        if (!it->pages.isEmpty()) {
            QJsonArray pages;
            for (const Page &page : it->pages)
                pages.append(QJsonObject{{QStringLiteral("object"), page.object},
                                         {QStringLiteral("key"), QString::fromLatin1(page.key)}});
            item.insert(QStringLiteral("pages"), pages);
        }
        files.insert(it.key(), item);
    }
    const QJsonObject root{{QStringLiteral("kind"), kind_value},
                           {QStringLiteral("version"), version_value},
                           {QStringLiteral("files"), files}};
    StagedFile staged(path);
    staged.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    staged.commit();
}
