/*
 * Decides whether a request can be run and throws at the first problem it finds, with a Refusal
 * that tells the caller which kind it is. check() probes the programs if the request asks for it,
 * then looks at the request's values and last at the output folder, which it does not create. The
 * probe also leaves results in members: the answer of each program that passed, and in
 * tool_refused the program and verdict that stopped it.
 */
#include "engine/run/requestcheck.h"

#include "engine/error.h"
#include "engine/request/exportplanner.h"
#include "engine/request/outputnames.h"

#include <QFileInfo>

#include <cmath>
#include <future>
#include <utility>

namespace {

// The deepest part of path that exists: what decides whether the rest can be created.
QFileInfo existing_ancestor(const QString &path)
{
    // With only /data existing, /data/out/run1 leads to /data. A link whose target is gone does
    // not count as existing, but it does occupy the name, so the climb stops there too instead of
    // judging the folder above it.
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        // The root is its own parent. Without this test the loop would never end where the root
        // itself does not exist, such as a drive that is not there.
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info;
}

}  // namespace

void RequestCheck::check(const ExportRequest &request)
{
    // The programs first: without them nothing else matters, and the window has always told of
    // them before anything else.
    if (request.probe_tools)
        probe_tools(request);
    // Has to come before the folder check, which takes for granted that the path of the output
    // folder is not empty.
    check_request(request);
    check_output_folder(request.outputdir);
}

void RequestCheck::check_request(const ExportRequest &request)
{
    if (request.inputfile.isEmpty())
        throw TesviraRequestError(QStringLiteral("No SVG drawing given"), Refusal::NoInput);
    const QFileInfo input(request.inputfile);
    // Asked before isFile(), which is false for a missing path as well: the other way round, a
    // missing drawing would be refused as "not a file".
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
    // An empty text means that the template can be used; otherwise it is the reason shown to the
    // user.
    const QString problem = OutputNames::template_problem(request.name_template);
    if (!problem.isEmpty())
        throw TesviraRequestError(
            QStringLiteral("The file names \"%1\" cannot be used: %2").arg(request.name_template, problem),
            Refusal::NameTemplate);
    // Later code takes the first scale without asking whether there is one, as OverviewPage does
    // for its pictures.
    if (request.scales.empty())
        throw TesviraRequestError(QStringLiteral("No size given"), Refusal::NoScale);
    // Written as !(scale > 0) and not as scale <= 0, because every comparison with NaN is false
    // and NaN would slip through the second form. isfinite() then refuses infinity, which is
    // greater than 0.
    for (const double scale : request.scales)
        if (!(scale > 0) || !std::isfinite(scale))
            throw TesviraRequestError(QStringLiteral("The size %1 is not a positive number").arg(scale),
                                      Refusal::NoScale);
    // RasterStage reads 0 as "use the scale", so a 0 let through would be rendered as something
    // else than asked.
    for (const int pixels : request.sizes)
        if (pixels < 1)
            throw TesviraRequestError(QStringLiteral("The pixel size %1 is not at least 1").arg(pixels),
                                      Refusal::NoScale);
    // Last, since it compares values that have each been accepted on their own by now.
    check_choices(request);
}

// Refuses values that contradict each other. Scales equal to those of a fresh ExportRequest count
// as not given, because the request does not tell whether the user chose them; they pass together
// with exact sizes.
void RequestCheck::check_choices(const ExportRequest &request)
{
    // Exact sizes take the place of the scales: with both, the run would have to drop one unasked.
    if (!request.sizes.empty() && request.scales != ExportRequest().scales)
        throw TesviraRequestError(
            QStringLiteral("Exact pixel sizes (%1) and scales (%2) cannot be given together: the sizes take the "
                           "place of the scales; give one of them")
                .arg(ExportRequest::sizes_text(request.sizes), ExportRequest::scales_text(request.scales)),
            Refusal::Conflict);
    // All that follows concerns a run without a manifest.
    if (request.manifest)
        return;
    // Only the manifest tells which files are up to date and which an earlier run made.
    const std::pair<bool, const char *> needing[] = {
        {request.changed_only, "Making only the changed files"},
        {request.prune, "Deleting the files of objects no longer selected"},
        {!request.manifest_file.isEmpty(), "A manifest file of its own"},
    };
    // The first entry asked for is the one named, even if several are.
    for (const auto &[asked, what] : needing)
        if (asked)
            throw TesviraRequestError(
                QStringLiteral("%1 needs the manifest: it cannot be asked without one").arg(QLatin1String(what)),
                Refusal::Conflict);
}

void RequestCheck::check_output_folder(const QString &outputdir)
{
    // A path taken by something other than a folder gets a refusal of its own, apart from a folder
    // that cannot be created.
    const QFileInfo folder(outputdir);
    if (folder.exists() && !folder.isDir())
        throw TesviraOutputFolderError(QStringLiteral("Output folder %1 is not a folder").arg(outputdir),
                                       Refusal::OutputNotFolder);
    // For an output folder that exists this is the folder itself, so the two checks below cover
    // writing into it as well as creating it. With a plain file /data/a.txt, the path
    // /data/a.txt/out leads to that file and is refused as not a folder.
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

void RequestCheck::probe_tools(const ExportRequest &request)
{
    // One row for each program: is_it tells whether an answer comes from the right program, and
    // answer points to the member that keeps it. A program with needed false is neither started
    // nor refused.
    struct Tool {
        const char *name;
        QString path;
        bool (*is_it)(const QString &, QString *);
        bool needed;
        QString *answer;
        QString unset;  // what to do when there is none
    };
    const QString install_or_give = QStringLiteral("install it or give its path");
    // Ghostscript has to stay second: the code below finds it as tools[1].
    const Tool tools[] = {
        {"Inkscape", request.inkscape_path, &toolprobe::is_inkscape, true, &inkscape, install_or_give},
        {"Ghostscript", request.ghostscript_path, &toolprobe::is_ghostscript, exportplanner::needs_ghostscript(request),
         &ghostscript, install_or_give},
        {"optipng", toolprobe::optipng_program(request.optipng_path), &toolprobe::is_optipng,
         exportplanner::needs_optipng(request), &optipng,
         QStringLiteral("it recompresses the optimised PNGs: install the package optipng, or export without "
                        "optimising")},
    };
    // Inkscape and Ghostscript at once: a probe mostly waits for the program to start, and Inkscape
    // takes long to.
    std::future<toolprobe::Verdict> later;
    // The async policy starts the probe at once on a thread of its own; the default policy may put
    // it off until get(). If Inkscape is refused first, the exception still waits for this probe
    // to end, because the destructor of such a future blocks.
    if (tools[1].needed)
        later = std::async(std::launch::async, toolprobe::check, tools[1].path, tools[1].is_it);
    for (const Tool &tool : tools) {
        if (!tool.needed)
            continue;
        const QString name = QLatin1String(tool.name);
        // Stored before the verdict is judged, so that tool_refused names the program when one of
        // the cases below throws. The test for Ghostscript compares addresses, so the loop has to
        // go over references: a copy would never match, and the program would be probed a second
        // time.
        tool_refused = {name, &tool == &tools[1] ? later.get() : toolprobe::check(tool.path, tool.is_it)};
        const QString &detail = tool_refused.verdict.detail;
        // Unset and NotTheTool build their message from the table's row; the other refusals pass
        // on the detail the probe gave.
        switch (tool_refused.verdict.problem) {
        case toolprobe::Problem::None: *tool.answer = tool_refused.verdict.answer; break;
        case toolprobe::Problem::Unset:
            throw TesviraToolMissingError(QStringLiteral("%1 was not found; %2").arg(name, tool.unset), Refusal::Tool);
        case toolprobe::Problem::NotTheTool:
            throw TesviraLaunchError(QStringLiteral("%1 is not %2").arg(tool.path, name), Refusal::Tool);
        case toolprobe::Problem::Missing: throw TesviraToolMissingError(detail, Refusal::Tool);
        case toolprobe::Problem::CannotStart: throw TesviraLaunchError(detail, Refusal::Tool);
        case toolprobe::Problem::BadAnswer: throw TesviraToolExitError(detail, Refusal::Tool);
        }
    }
    // Reached when no program was refused, so the verdict of the last one probed must not stay
    // behind as if it had been.
    tool_refused = ToolFault();
}
