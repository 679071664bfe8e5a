#include "engine/run/requestcheck.h"

#include "engine/error.h"
#include "engine/files/filecache.h"
#include "engine/files/iccprofile.h"
#include "engine/request/exportplanner.h"
#include "engine/request/outputnames.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <future>
#include <iterator>
#include <utility>

namespace {

// The deepest part of path that exists: what decides whether the rest can be created.
QFileInfo existing_ancestor(const QString &path)
{
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info;
}

// What tells an installed program from any other without starting it: its file's real path, size,
// time and bytes, which a package gives alike on every machine it is installed on (its inode and
// change time would differ on each). Empty when it cannot be read. A wrapper script is known by its
// own bytes, not by the program it starts.
QByteArray program_key(const char *name, const QString &path)
{
    const QString found = QFileInfo(path).isAbsolute() || path.contains(QLatin1Char('/'))
                              ? path
                              : QStandardPaths::findExecutable(path);
    const QFileInfo info(found);
    constexpr qint64 readable = qint64(64) << 20;
    QFile file(info.canonicalFilePath());
    if (found.isEmpty() || !info.isFile() || info.size() > readable || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QStringLiteral("tesvira-program 1\n%1\n%2\n%3\n%4\n")
                     .arg(QLatin1String(name), info.canonicalFilePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .toUtf8());
    hash.addData(&file);
    return hash.result().toHex();
}

}  // namespace

void RequestCheck::check(const ExportRequest &request)
{
    // The programs first: without them nothing else matters, and the window has always told of
    // them before anything else.
    if (request.probe_tools)
        probe_tools(request);
    check_request(request);
    check_print(request);
    check_output_folder(request.outputdir);
}

void RequestCheck::check_print_settings(const ExportRequest &request)
{
    if (!request.pdfx)
        return;
    if (!request.in_cmyk())
        throw TesviraRequestError(QStringLiteral("Print-ready PDFs (PDF/X-4) are CMYK files: choose the CMYK "
                                                 "colour space for them"),
                                  Refusal::PdfxNeedsCmyk);
    if (!(request.bleed >= 0) || !std::isfinite(request.bleed))
        throw TesviraRequestError(QStringLiteral("The bleed must be a length of zero or more"), Refusal::Bleed);
    if (!request.output_profile.isEmpty())
        IccProfile::read(request.output_profile);
}

void RequestCheck::check_print(const ExportRequest &request)
{
    profile.clear();
    check_print_settings(request);
    // Only the PDF and the booklet are made print-ready.
    if (!request.pdfx || (!request.has(Format::Pdf) && !request.has(Format::Booklet)))
        return;
    profile = request.output_profile;
    // A run that starts no program (a listing) needs no profile.
    if (profile.isEmpty() && !request.probe_tools)
        return;
    if (profile.isEmpty()) {
        try {
            profile = toolprobe::ghostscript_cmyk_profile(request.ghostscript_path);
        } catch (const BaseTesviraException &error) {
            throw TesviraRequestError(
                QStringLiteral("Ghostscript does not tell where its CMYK profile is (%1): give an output profile")
                    .arg(error.text()),
                Refusal::OutputProfile);
        }
        if (profile.isEmpty())
            throw TesviraRequestError(QStringLiteral(
                                          "Ghostscript's own CMYK profile is not installed: give an output profile"),
                                      Refusal::OutputProfile);
    }
    if (request.output_profile.isEmpty())
        IccProfile::read(profile);
}

void RequestCheck::check_request(const ExportRequest &request)
{
    if (request.inputfile.isEmpty())
        throw TesviraRequestError(QStringLiteral("No SVG drawing given"), Refusal::NoInput);
    const QFileInfo input(request.inputfile);
    if (!input.exists())
        throw TesviraFileNotFoundError(QStringLiteral("SVG file %1 does not exist").arg(request.inputfile),
                                       Refusal::InputMissing);
    if (!input.isFile())
        throw TesviraFileNotFoundError(QStringLiteral("SVG file %1 is not a file").arg(request.inputfile),
                                       Refusal::InputNotFile);
    if (request.pattern.isEmpty())
        throw TesviraRequestError(QStringLiteral("No ID pattern given"), Refusal::NoPattern);
    if (!request.any_format())
        throw TesviraRequestError(QStringLiteral("No export format chosen"), Refusal::NoFormat);
    if (request.outputdir.isEmpty())
        throw TesviraRequestError(QStringLiteral("No output folder given"), Refusal::NoOutputFolder);
    const QString problem = OutputNames::template_problem(request.name_template);
    if (!problem.isEmpty())
        throw TesviraRequestError(
            QStringLiteral("The file names \"%1\" cannot be used: %2").arg(request.name_template, problem),
            Refusal::NameTemplate);
    if (request.scales.empty())
        throw TesviraRequestError(QStringLiteral("No size given"), Refusal::NoScale);
    for (const double scale : request.scales)
        if (!(scale > 0) || !std::isfinite(scale))
            throw TesviraRequestError(QStringLiteral("The size %1 is not a positive number").arg(scale),
                                      Refusal::NoScale);
    for (const int pixels : request.sizes)
        if (pixels < 1)
            throw TesviraRequestError(QStringLiteral("The pixel size %1 is not at least 1").arg(pixels),
                                      Refusal::NoScale);
    check_choices(request);
}

void RequestCheck::check_choices(const ExportRequest &request)
{
    // Exact sizes take the place of the scales: with both, the run would have to drop one unasked.
    if (!request.sizes.empty() && request.scales != ExportRequest().scales)
        throw TesviraRequestError(
            QStringLiteral("Exact pixel sizes (%1) and scales (%2) cannot be given together: the sizes take the "
                           "place of the scales; give one of them")
                .arg(ExportRequest::sizes_text(request.sizes), ExportRequest::scales_text(request.scales)),
            Refusal::Conflict);
    if (request.manifest)
        return;
    // Only the manifest tells which files are up to date and which an earlier run made.
    const std::pair<bool, const char *> needing[] = {
        {request.changed_only, "Making only the changed files"},
        {request.prune, "Deleting the files of objects no longer selected"},
        {!request.manifest_file.isEmpty(), "A manifest file of its own"},
    };
    for (const auto &[asked, what] : needing)
        if (asked)
            throw TesviraRequestError(
                QStringLiteral("%1 needs the manifest: it cannot be asked without one").arg(QLatin1String(what)),
                Refusal::Conflict);
}

void RequestCheck::check_output_folder(const QString &outputdir)
{
    const QFileInfo folder(outputdir);
    if (folder.exists() && !folder.isDir())
        throw TesviraOutputFolderError(QStringLiteral("Output folder %1 is not a folder").arg(outputdir),
                                       Refusal::OutputNotFolder);
    const QFileInfo base = existing_ancestor(outputdir);
    if (!base.isDir())
        throw TesviraOutputFolderError(QStringLiteral("Output folder %1 cannot be created: %2 is not a folder")
                                           .arg(outputdir, base.absoluteFilePath()),
                                       Refusal::OutputNotUsable);
    if (!base.isWritable())
        throw TesviraOutputFolderError(QStringLiteral("Output folder %1 cannot be written: %2 is not writable")
                                           .arg(outputdir, base.absoluteFilePath()),
                                       Refusal::OutputNotUsable);
}

void RequestCheck::remember(const FileCache &memo, const QByteArray &key, const QString &answer)
{
    if (key.isEmpty() || answer.isEmpty())
        return;
    try {
        memo.put_bytes(key, answer.toUtf8());
    } catch (const BaseTesviraException &) {
        // Only a later probe is spared; the cache's own puts say what is wrong with the folder.
    }
}

void RequestCheck::probe_tools(const ExportRequest &request)
{
    struct Tool {
        const char *name;
        QString path;
        bool (*is_it)(const QString &, QString *);
        bool needed;
        QString *answer;
        QString unset;  // what to do when there is none
    };
    const QString install_or_give = QStringLiteral("install it or give its path");
    const Tool tools[] = {
        {"Inkscape", request.inkscape_path, &toolprobe::is_inkscape, true, &inkscape, install_or_give},
        {"Ghostscript", request.ghostscript_path, &toolprobe::is_ghostscript, exportplanner::needs_ghostscript(request),
         &ghostscript, install_or_give},
        {"optipng", toolprobe::optipng_program(request.optipng_path), &toolprobe::is_optipng,
         exportplanner::needs_optipng(request), &optipng,
         QStringLiteral("it recompresses the optimised PNGs: install the package optipng, or export without "
                        "optimising")},
    };
    // A program a run with this cache folder has probed answers as it did then: a run that takes
    // every file from the cache starts none of them.
    const FileCache memo(request.cache_dir.isEmpty() ? QString() : request.cache_dir + QStringLiteral("/programs"));
    constexpr int count = int(std::size(tools));
    QByteArray keys[count];
    QString remembered[count];
    for (int t = 0; t < count; ++t) {
        if (request.cache_dir.isEmpty() || !tools[t].needed)
            continue;
        keys[t] = program_key(tools[t].name, tools[t].path);
        if (!keys[t].isEmpty())
            remembered[t] = QString::fromUtf8(memo.read(keys[t]));
    }
    // Ghostscript beside Inkscape: a probe mostly waits for the program to start, and Inkscape takes
    // long to.
    std::future<toolprobe::Verdict> later;
    if (tools[1].needed && remembered[1].isEmpty())
        later = std::async(std::launch::async, toolprobe::check, tools[1].path, tools[1].is_it);
    for (int t = 0; t < count; ++t) {
        const Tool &tool = tools[t];
        if (!tool.needed)
            continue;
        if (!remembered[t].isEmpty()) {
            *tool.answer = remembered[t];
            continue;
        }
        const QString name = QLatin1String(tool.name);
        tool_refused = {name, t == 1 ? later.get() : toolprobe::check(tool.path, tool.is_it)};
        const QString &detail = tool_refused.verdict.detail;
        switch (tool_refused.verdict.problem) {
        case toolprobe::Problem::None:
            *tool.answer = tool_refused.verdict.answer;
            remember(memo, keys[t], tool_refused.verdict.answer);
            break;
        case toolprobe::Problem::Unset:
            throw TesviraToolMissingError(QStringLiteral("%1 was not found; %2").arg(name, tool.unset), Refusal::Tool);
        case toolprobe::Problem::NotTheTool:
            throw TesviraLaunchError(QStringLiteral("%1 is not %2").arg(tool.path, name), Refusal::Tool);
        case toolprobe::Problem::Missing: throw TesviraToolMissingError(detail, Refusal::Tool);
        case toolprobe::Problem::CannotStart: throw TesviraLaunchError(detail, Refusal::Tool);
        case toolprobe::Problem::BadAnswer: throw TesviraToolExitError(detail, Refusal::Tool);
        }
    }
    tool_refused = ToolFault();
}
