#include "engine/run/requestcheck.h"

#include "engine/error.h"
#include "engine/files/filecache.h"
#include "engine/request/exportplanner.h"
#include "engine/request/outputnames.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <future>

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
    check_output_folder(request.outputdir);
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
    };
    const Tool tools[] = {
        {"Inkscape", request.inkscape_path, &toolprobe::is_inkscape, true, &inkscape},
        {"Ghostscript", request.ghostscript_path, &toolprobe::is_ghostscript, exportplanner::needs_ghostscript(request),
         &ghostscript},
    };
    // A program a run with this cache folder has probed answers as it did then: a run that takes
    // every file from the cache starts neither program.
    const FileCache memo(request.cache_dir.isEmpty() ? QString() : request.cache_dir + QStringLiteral("/programs"));
    QByteArray keys[2];
    QString remembered[2];
    for (int t = 0; t < 2; ++t) {
        if (request.cache_dir.isEmpty() || !tools[t].needed)
            continue;
        keys[t] = program_key(tools[t].name, tools[t].path);
        if (!keys[t].isEmpty())
            remembered[t] = QString::fromUtf8(memo.read(keys[t]));
    }
    // Both at once: a probe mostly waits for the program to start, and Inkscape takes long to.
    std::future<toolprobe::Verdict> later;
    if (tools[1].needed && remembered[1].isEmpty())
        later = std::async(std::launch::async, toolprobe::check, tools[1].path, tools[1].is_it);
    for (int t = 0; t < 2; ++t) {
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
            throw TesviraToolMissingError(QStringLiteral("%1 was not found; install it or give its path").arg(name),
                                          Refusal::Tool);
        case toolprobe::Problem::NotTheTool:
            throw TesviraLaunchError(QStringLiteral("%1 is not %2").arg(tool.path, name), Refusal::Tool);
        case toolprobe::Problem::Missing: throw TesviraToolMissingError(detail, Refusal::Tool);
        case toolprobe::Problem::CannotStart: throw TesviraLaunchError(detail, Refusal::Tool);
        case toolprobe::Problem::BadAnswer: throw TesviraToolExitError(detail, Refusal::Tool);
        }
    }
    tool_refused = ToolFault();
}
