/*
 * Builds the closing text of a run as one string and leaves the printing to the caller. The
 * overload that takes an ExportRun fills a copy of the result with what the run was asked for and
 * the merged warnings, then hands it to the other overload. That one writes a headline, the
 * incremental details, the failures and the paths of the overview and the log, or returns an empty
 * string for a quiet run that was not stopped and had no failures.
 */
#include "cli/runsummary.h"

#include "engine/run/exportresult.h"
#include "engine/run/exportrun.h"
#include "engine/run/tesviratimer.h"

#include <QDir>

#include <csignal>

namespace {

QString listed(const QDir &outputdir, const QStringList &paths)
{
    QString lines;
    for (const QString &path : paths)
        lines += QStringLiteral("  %1\n").arg(outputdir.relativeFilePath(path));
    return lines;
}

// What an incremental run left alone, found no longer selected, or deleted.
QString incremental(const ExportResult &result, const QString &outputdir, bool quiet)
{
    QString text;
    if (!quiet && !result.from_cache.isEmpty())
        text += QStringLiteral("%1 taken from the cache, not rendered\n")
                    .arg(runsummary::counted(result.from_cache.size(), "file"));
    // The kept files are told once: beside the skipped objects if there are some, else on their
    // own. One skipped object with three kept files gives "1 object skipped: its files were up to
    // date (3 files left as they were)".
    if (!quiet && !result.skipped.isEmpty())
        text += QStringLiteral("%1 skipped: %2 files were up to date (%3 left as they were)\n")
                    .arg(runsummary::counted(result.skipped.size(), "object"),
                         result.skipped.size() == 1 ? QStringLiteral("its") : QStringLiteral("their"),
                         runsummary::counted(result.kept.size(), "file"));
    else if (!quiet && !result.kept.isEmpty())
        text +=
            QStringLiteral("%1 up to date, left as they were\n").arg(runsummary::counted(result.kept.size(), "file"));
    // From here on quiet no longer matters: a manifest warning and stale files are told either
    // way.
    if (!result.manifest_warning.isEmpty())
        text += QStringLiteral("tesvira: warning: %1\n").arg(result.manifest_warning);
    if (!result.stale.isEmpty()) {
        const QString count = runsummary::counted(result.stale.size(), "stale file");
        text += result.pruned
                    ? QStringLiteral("%1 deleted, of objects no longer selected:\n").arg(count)
                    : QStringLiteral("%1, of objects no longer selected (--prune deletes them):\n").arg(count);
        text += listed(QDir(outputdir), result.stale);
    }
    return text;
}

}  // namespace

namespace runsummary {

QString counted(int count, const char *noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun)).arg(count == 1 ? "" : "s");
}

QStringList warnings(const ExportRun &run, const ExportResult &result)
{
    // The run's own warnings come first and keep their order. With A, B from the run and B, C, C
    // from the result, the list is A, B, C.
    QStringList all = run.warnings();
    for (const QString &warning : result.warnings)
        if (!all.contains(warning))
            all << warning;
    return all;
}

QString text(const ExportRun &run, const ExportResult &result, int signal_number, bool quiet)
{
    // Works on a copy, so the caller's result keeps its own folder, objects and warnings.
    ExportResult asked = result;
    asked.outputdir = run.request().outputdir;
    asked.objects = run.objects();
    asked.warnings = warnings(run, result);
    return text(asked, signal_number, quiet);
}

QString text(const ExportResult &result, int signal_number, bool quiet)
{
    QString text;
    if (signal_number != 0)
        text += QStringLiteral("tesvira: %1: stopped; what was finished is kept\n")
                    .arg(signal_number == SIGINT ? QStringLiteral("interrupted") : QStringLiteral("terminated"));
    // Outputs the stop cut short are not failures; what failed before it still is.
    const ExportFailureList failures = result.real_failures();
    // A quiet run that went as asked says nothing at all: a script reads the JSON report, where the
    // overview, stale files and the manifest's troubles are, or the exit status.
    if (quiet && failures.isEmpty() && signal_number == 0 && !result.cancelled)
        return text;
    // False only for a quiet run cancelled without a signal or a failure: it gets no headline, but
    // the parts below may still add lines.
    const bool said = !quiet || !failures.isEmpty() || signal_number != 0;
    if (said) {
        // All the texts go in through one arg() call, so a "%1" inside the folder's name is not
        // taken for a placeholder.
        text += QStringLiteral("%1 made in %2 in %3: %4, %5, %6\n")
                    .arg(counted(result.files.size(), "file"), result.outputdir,
                         TesviraTimer::format_seconds(result.seconds), counted(result.objects.size(), "object"),
                         counted(result.warnings.size(), "warning"), counted(failures.size(), "failure"));
    }
    // A quiet run that failed or was stopped by a signal passes false here, so its cache and skip
    // counts are printed too.
    text += incremental(result, result.outputdir, !said);
    if (!failures.isEmpty()) {
        text += QStringLiteral("%1 failed:\n").arg(failures.size());
        for (const ExportFailure &failure : failures)
            text += QStringLiteral("  %1 %2: %3\n").arg(failure.id, failure.format, failure.reason);
    }
    if (!result.overview_path.isEmpty())
        text += QStringLiteral("The overview is %1\n").arg(result.overview_path);
    if (!result.log_path.isEmpty())
        text += QStringLiteral("The log is kept in %1\n").arg(result.log_path);
    return text;
}

}  // namespace runsummary
