#include "engine/incremental/incrementalplan.h"

#include "engine/files/sorter.h"
#include "engine/incremental/manifestlock.h"
#include "engine/request/runoutputs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <set>

namespace {

QByteArray digest_of(const QStringList &parts)
{
    return QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

// How the manifest names an output: its row's key, and "-cmyk" for a row of CMYK alone, so that a
// CMYK JPG is never taken for the RGB one of the same name.
QString tag_of(const FormatRow &row)
{
    const QString key = QLatin1String(row.key);
    return row.spaces == FormatRow::Spaces::Cmyk ? key + QStringLiteral("-cmyk") : key;
}

const QRegularExpression &href_pattern()
{
    static const QRegularExpression href(QLatin1String(R"re(href\s*=\s*(?:"([^"]*)"|'([^']*)'))re"));
    return href;
}

// The local file an href names (read against drawing_folder), or an empty string: references within
// the document, data and network addresses are not files.
QString local_file(const QString &value, const QString &drawing_folder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QString trimmed = value.trimmed();
    const bool local = !trimmed.contains(scheme) || trimmed.startsWith(QLatin1String("file:"));
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || !local)
        return QString();
    const QString path = trimmed.startsWith(QLatin1String("file:")) ? QUrl(trimmed).toLocalFile()
                                                                    : QUrl::fromPercentEncoding(trimmed.toUtf8());
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir(drawing_folder).absoluteFilePath(path));
}

QString href_value(const QRegularExpressionMatch &match)
{
    return match.captured(1).isNull() ? match.captured(2) : match.captured(1);
}

// The local files a document links to (an image, say): their bytes are part of the picture though
// not of the document.
std::set<QString> linked_files(const QByteArray &document, const QString &drawing_folder)
{
    std::set<QString> files;
    const QString text = QString::fromUtf8(document);
    for (auto it = href_pattern().globalMatch(text); it.hasNext();) {
        const QString file = local_file(href_value(it.next()), drawing_folder);
        if (!file.isEmpty())
            files.insert(file);
    }
    return files;
}

// The document as any machine would write it: an object's own document names its linked files by
// their absolute paths (it lies in the run's temporary folder), which differ from one checkout to
// the next though the files do not. Each becomes its path relative to the drawing's folder.
QByteArray portable(const QByteArray &document, const QString &drawing_folder)
{
    const QString text = QString::fromUtf8(document);
    QString out;
    int from = 0;
    for (auto it = href_pattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int group = match.captured(1).isNull() ? 2 : 1;
        const QString file = local_file(match.captured(group), drawing_folder);
        if (file.isEmpty())
            continue;
        out += text.midRef(from, match.capturedStart(group) - from);
        out += QStringLiteral("drawing-relative:") + QDir(drawing_folder).relativeFilePath(file);
        from = match.capturedEnd(group);
    }
    if (from == 0)
        return document;
    out += text.midRef(from);
    return out.toUtf8();
}

}  // namespace

QStringList IncrementalPlan::linked_files(const QByteArray &document, const QString &drawing_folder)
{
    QStringList files;
    for (const QString &file : ::linked_files(document, drawing_folder))
        files << file;
    return files;
}

QByteArray IncrementalPlan::object_in_drawing(const QByteArray &drawing_digest, const QString &id)
{
    return digest_of({QStringLiteral("whole drawing"), QString::fromLatin1(drawing_digest), id});
}

QByteArray IncrementalPlan::source_digest(const QByteArray &document, const QString &drawing_folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(portable(document, drawing_folder));
    for (const QString &file : linked_files(document, drawing_folder)) {
        const QByteArray digest = QFileInfo(file).isFile() ? Manifest::file_digest(file) : QByteArray("missing");
        hash.addData("\nlink ", 6);
        hash.addData(QDir(drawing_folder).relativeFilePath(file).toUtf8());
        hash.addData(" ", 1);
        hash.addData(digest);
    }
    return hash.result().toHex();
}

QString IncrementalPlan::print_settings(const ExportRequest &request)
{
    if (!request.pdfx || !request.in_cmyk())
        return QString();
    QFile profile(request.output_profile);
    const QByteArray bytes = profile.open(QIODevice::ReadOnly) ? profile.readAll() : QByteArray();
    return QStringLiteral("pdfx profile %1 bleed %2 marks %3")
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        .arg(request.bleed, 0, 'f', 4)
        .arg(request.crop_marks ? 1 : 0);
}

IncrementalPlan::IncrementalPlan(RunOutputs &outputs, const QHash<QString, QByteArray> &sources, const Tools &tools)
    : outputdir(outputs.request().outputdir),
      manifest_file(Manifest::path_for(outputs.request())),
      changed_only(outputs.request().changed_only),
      ids(outputs.ids()),
      selected(ids.cbegin(), ids.cend())
{
    const ExportRequest &request = outputs.request();
    const OutputNames &names = outputs.names();
    const QString inkscape = QStringLiteral("inkscape ") + tools.inkscape;
    const QString ghostscript = QStringLiteral("ghostscript ") + tools.ghostscript;
    const QString dpi = QStringLiteral("dpi %1").arg(request.dpi);
    for (const Format format : request.formats.list())
        formats_made.insert(tag_of(request.row(format)));
    for (const Preset preset : request.presets)
        formats_made.insert(screensets::key(preset));
    // Print-ready PDFs follow the profile's bytes, the bleed and the marks; a run without them keeps
    // the keys it always had.
    const QString print = print_settings(request);
    // Optimised files have other bytes than plain ones; a run without it keeps the keys it always had.
    const QString optimized = request.optimize ? QStringLiteral("optimize") : QString();
    // An optimised PNG is as its recompressor writes it: another optipng, other bytes.
    const QString recompressor = tools.optipng.isEmpty() ? QString() : QStringLiteral("optipng ") + tools.optipng;
    // Texts drawn as paths: a file made with its texts is not the one asked for, and the reverse.
    const QString outlined = request.text_to_path ? QStringLiteral("text-to-path") : QString();

    // An archive's key is made of its object's files' keys, which come before it in the list.
    QHash<QString, QStringList> members;
    for (RunOutput &output : outputs.all()) {
        const QString source = QStringLiteral("source ") + QString::fromLatin1(sources.value(output.object));
        const QString tag = output.kind == RunOutput::Kind::Screen ? screensets::key(output.screen.preset)
                                                                   : tag_of(*output.row);
        const QString file = QStringLiteral("file ") + relative(output.path);
        if (output.kind == RunOutput::Kind::File) {
            QStringList parts{QStringLiteral("tesvira-key 1"), source, QStringLiteral("format ") + tag, inkscape};
            if (output.row->stage == Stage::Cmyk)
                parts << ghostscript;
            if (output.format == Format::Pdf && !print.isEmpty())
                parts << print;
            const bool encoded = output.format == Format::Jpg || output.format == Format::Webp;
            if (output.stage == Stage::Raster)
                parts << QStringLiteral("dpi %1").arg(request.dpi_at(output.scale))
                      << (encoded ? QStringLiteral("quality %1").arg(request.quality) : QString())
                      << (output.pixels != 0 ? QStringLiteral("pixels %1").arg(output.pixels) : QString());
            else
                // Inkscape rasterises filters in PDF and EPS at the run's resolution; a plain SVG keeps them.
                parts << (output.format == Format::Svg ? QString() : dpi);
            if (output.format != Format::Pdf && output.format != Format::Eps && output.format != Format::Webp)
                parts << optimized;
            // Appended only when there is one: the keys of a run without it stay as they were.
            if (output.format == Format::Png && !recompressor.isEmpty())
                parts << recompressor;
            if (output.stage != Stage::Raster && !outlined.isEmpty())
                parts << outlined;
            // A file made unchecked is not up to date for a run that checks every vector file; a
            // run without the check keeps the keys it always had.
            if (request.verify_vectors && (output.format == Format::Pdf || output.format == Format::Eps))
                parts << QStringLiteral("verified");
            output.key = digest_of(parts + QStringList{file});
            members[output.object] << relative(output.path) + QLatin1Char(' ') + QString::fromLatin1(output.key);
        } else if (output.kind == RunOutput::Kind::Screen) {
            // A set's sizes follow the object's size at the run's resolution.
            QStringList parts{QStringLiteral("tesvira-key 1"),
                              source,
                              QStringLiteral("format ") + tag,
                              inkscape,
                              dpi,
                              QStringLiteral("place ") + output.screen.place,
                              optimized};
            if (!recompressor.isEmpty())
                parts << recompressor;
            output.key = digest_of(parts + QStringList{file});
        } else if (output.kind == RunOutput::Kind::Archive) {
            QStringList own = members.take(output.object);
            own.sort();
            output.key = digest_of(QStringList{QStringLiteral("tesvira-key 1"), QStringLiteral("format zip"), file}
                                   + own);
        } else {
            continue;
        }
        expect(output.path, output.object, tag, output.key);
    }

    QStringList pages;
    QHash<QString, QByteArray> page_key_of;
    for (const QString &id : ids) {
        if (!request.has(Format::Booklet))
            break;
        // Every page passes through Ghostscript on its way into the booklet, in RGB as well.
        QStringList parts{QStringLiteral("source ") + QString::fromLatin1(sources.value(id)), dpi, inkscape,
                          ghostscript, request.in_cmyk() ? QStringLiteral("cmyk") : QStringLiteral("rgb")};
        if (!print.isEmpty())
            parts << print;
        if (!outlined.isEmpty())
            parts << outlined;
        const QByteArray key = digest_of(parts);
        page_key_of.insert(id, key);
        page_key_by_object.insert(id, key);
        pages << names.booklet_order(id) + QLatin1Char(' ') + QString::fromLatin1(key);
    }
    if (request.has(Format::Booklet)) {
        // The booklet's own order: the pages' names in natural order, the run's order among equals.
        QStringList order = ids;
        std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
            return natural_compare(names.booklet_order(a), names.booklet_order(b)) < 0;
        });
        for (const QString &id : order)
            page_keys.append({id, page_key_of.value(id)});
        const QString path = names.booklet();
        const QString tag = tag_of(request.row(Format::Booklet));
        booklet_path = relative(path);
        RunOutput &booklet = outputs.all()[static_cast<size_t>(outputs.whole(Format::Booklet))];
        booklet.key = digest_of(QStringList{QStringLiteral("tesvira-key 1"), QStringLiteral("format ") + tag,
                                            ghostscript, QStringLiteral("file ") + booklet_path}
                                + pages);
        expect(path, QString(), tag, booklet.key);
    }
}

QString IncrementalPlan::relative(const QString &path) const { return QDir(outputdir).relativeFilePath(path); }

void IncrementalPlan::expect(const QString &path, const QString &object, const QString &format, const QByteArray &key)
{
    const QString inside = relative(path);
    expected.insert(inside, {object, format, key});
    if (!object.isEmpty())
        files_of[object] << inside;
}

void IncrementalPlan::compare_with_manifest()
{
    fresh.clear();
    if (manifest_file.isEmpty()) {
        previous = Manifest();
        problem.clear();
        plan_booklet_pages();
        return;
    }
    // Held until the files are compared: a run writing its manifest meanwhile would make the files
    // it lists newer than this run takes them to be.
    const ManifestLock lock(manifest_file, waiting);
    previous = Manifest::load(manifest_file, &problem);
    // A full run replaces the manifest whatever it was; only a run that would trust it says so.
    if (!changed_only) {
        problem.clear();
        plan_booklet_pages();
        return;
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto entry = previous.entries.constFind(it.key());
        if (entry == previous.entries.cend() || entry->key != it->key)
            continue;
        const QString path = outputdir + QLatin1Char('/') + it.key();
        const Manifest::FileState state = Manifest::state_of(path);
        if (!previous.holds(path, *entry, state))
            continue;
        fresh.insert(path);
        // Read to be trusted: its stamp now spares the next run that.
        if (state.stamp != entry->stamp)
            restamped.insert(it.key(), state.stamp);
    }
    // An archive holds its object's files: one made again makes the archive again.
    for (auto it = files_of.cbegin(); it != files_of.cend(); ++it) {
        const bool all_fresh = std::all_of(it->cbegin(), it->cend(), [&](const QString &inside) {
            return expected.value(inside).format == QLatin1String("zip")
                   || fresh.contains(outputdir + QLatin1Char('/') + inside);
        });
        if (all_fresh)
            continue;
        for (const QString &inside : *it)
            if (expected.value(inside).format == QLatin1String("zip"))
                fresh.remove(outputdir + QLatin1Char('/') + inside);
    }
    plan_booklet_pages();
}

bool IncrementalPlan::booklet_wanted() const
{
    return !booklet_path.isEmpty() && !fresh.contains(outputdir + QLatin1Char('/') + booklet_path);
}

bool IncrementalPlan::page_wanted(const QString &id) const { return booklet_wanted() && !pages_reused.contains(id); }

void IncrementalPlan::plan_booklet_pages()
{
    booklet_plan.clear();
    pages_reused.clear();
    QHash<QByteArray, int> old_page_of;  // by key; the first page of a key when it stands twice
    const auto entry = previous.entries.constFind(booklet_path);
    if (changed_only && booklet_wanted() && entry != previous.entries.cend()
        && entry->format == expected.value(booklet_path).format && !entry->pages.isEmpty()
        && previous.holds(outputdir + QLatin1Char('/') + booklet_path, *entry,
                          Manifest::state_of(outputdir + QLatin1Char('/') + booklet_path)))
        for (int k = entry->pages.size() - 1; k >= 0; --k)
            old_page_of.insert(entry->pages[k].key, k);
    for (const Manifest::Page &page : page_keys) {
        const int old_page = old_page_of.value(page.key, -1);
        booklet_plan.append({page.object, old_page});
        if (old_page >= 0)
            pages_reused.insert(page.object);
    }
}

QStringList IncrementalPlan::stale() const
{
    QStringList found;
    for (auto it = previous.entries.cbegin(); it != previous.entries.cend(); ++it) {
        if (expected.contains(it.key()))
            continue;
        const bool object_gone = !it->object.isEmpty() && !selected.contains(it->object);
        if (!object_gone && !formats_made.contains(it->format))
            continue;
        const QString path = outputdir + QLatin1Char('/') + it.key();
        if (QFileInfo(path).isFile())
            found << path;
    }
    found.sort();
    return found;
}

QStringList IncrementalPlan::skipped(const QStringList &kept) const
{
    const QSet<QString> left(kept.cbegin(), kept.cend());
    QStringList objects;
    for (const QString &id : ids) {
        const QStringList own = files_of.value(id);
        if (!own.isEmpty() && std::all_of(own.cbegin(), own.cend(), [&](const QString &inside) {
                return left.contains(outputdir + QLatin1Char('/') + inside);
            }))
            objects << id;
    }
    return objects;
}

Manifest IncrementalPlan::updated(const QStringList &made, bool booklet_whole) const
{
    return updated_from(previous, made, booklet_whole);
}

void IncrementalPlan::write_manifest(const QStringList &made, bool booklet_whole)
{
    if (manifest_file.isEmpty())
        return;
    // A manifest placed elsewhere may name a folder not made yet, as the output folder may.
    QDir().mkpath(QFileInfo(manifest_file).absolutePath());
    const ManifestLock lock(manifest_file, waiting);
    // A manifest that cannot be trusted now gives this run's view of it, as it was read.
    QString unusable;
    const Manifest on_disk = Manifest::load(manifest_file, &unusable);
    updated_from(unusable.isEmpty() ? on_disk : previous, made, booklet_whole).save(manifest_file);
}

Manifest IncrementalPlan::updated_from(Manifest next, const QStringList &made, bool booklet_whole) const
{
    for (auto it = next.entries.begin(); it != next.entries.end();) {
        if (!QFileInfo(outputdir + QLatin1Char('/') + it.key()).isFile()) {
            it = next.entries.erase(it);
            continue;
        }
        // Only an entry still as this run read it takes the stamp this run found: another run may
        // have made the file again since.
        const auto stamp = restamped.constFind(it.key());
        const auto read = previous.entries.constFind(it.key());
        if (stamp != restamped.cend() && read != previous.entries.cend() && read->sha256 == it->sha256
            && read->stamp == it->stamp)
            it->stamp = *stamp;
        ++it;
    }
    if (!booklet_whole)
        next.entries.remove(booklet_path);
    for (const QString &path : made) {
        const auto found = expected.constFind(relative(path));
        if (found == expected.cend() || (!booklet_whole && found.key() == booklet_path))
            continue;
        // Stamped before it is read: a write in between leaves a stamp that no longer matches.
        const Manifest::FileState state = Manifest::state_of(path);
        const QByteArray digest = Manifest::file_digest(path);
        if (digest.isEmpty() || !state.regular)
            continue;
        next.entries.insert(found.key(), {found->object, found->format, found->key, state.size, digest, state.stamp,
                                          found.key() == booklet_path ? page_keys : QList<Manifest::Page>()});
    }
    return next;
}
