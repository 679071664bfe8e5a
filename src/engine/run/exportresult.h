#pragma once
// What an export run reports while it runs and when it ends.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One output that was asked for and not made: the object's ID (or a step name such as "Booklets"),
// the format label, and why.
struct ExportFailure {
    QString id;
    QString format;
    QString reason;

    // The reason of an output the user's cancel stopped: it did not fail, it was never finished.
    static QString cancelled_reason() { return QStringLiteral("cancelled"); }
    bool cancelled() const { return reason == cancelled_reason(); }
};
using ExportFailureList = QList<ExportFailure>;

// Sent once per output of the run, whether it was made, found up to date or failed: the last one
// has done == total.
struct ExportProgress {
    enum class Outcome { Made, Kept, Failed };

    int done = 0;
    int total = 0;
    QString file;  // the output just finished, as the user knows it ("icon1.png", "icon1-CMYK.pdf")
    Outcome outcome = Outcome::Made;
    // Made by taking it from the cache folder, not by rendering it.
    bool from_cache = false;
};

// What the preflight of a print-ready file found: nothing when it passed. A file that failed it was
// not made, and its failure gives the same reasons.
struct PreflightResult {
    QString file;  // absolute path, where the file is or would have been
    QStringList problems;
    bool passed() const { return problems.isEmpty(); }
};

struct ExportResult {
    QStringList objects;  // the selected IDs, in document order
    QStringList formats;  // chosen format names, in the order messages list them
    QString outputdir;    // absolute
    QStringList files;    // every file made, absolute paths
    ExportFailureList failures;
    QStringList warnings;      // what the selection found worth saying; never failures
    int expected_outputs = 0;  // progress events the run was to send
    double seconds = 0;        // the whole run, from its checks (probes included) to its end
    bool cancelled = false;
    QString overview_path;  // the overview page when one was written; empty otherwise
    QString log_path;       // where the log of a failed run was kept; empty when none was kept

    // Incremental runs. kept: files already up to date, left as they were (absolute paths);
    // skipped: the objects none of whose files had to be made again, in document order.
    QStringList kept;
    QStringList skipped;
    // The files made by taking them from the cache folder (absolute paths, each one of files too).
    QStringList from_cache;
    // Files the manifest lists for objects no longer selected (absolute paths); deleted when the
    // request asked to prune them, and then pruned is true.
    QStringList stale;
    bool pruned = false;
    // Why the output folder's manifest was not trusted (everything was made again), or why the new
    // one could not be written; empty otherwise.
    QString manifest_warning;
    // Every print-ready file's preflight, in the order they were checked.
    QList<PreflightResult> preflights;

    bool succeeded() const { return failures.isEmpty() && !cancelled; }

    // What failed on its own, before or despite a cancel: the outputs a cancel stopped are not
    // failures and must not be reported as such.
    ExportFailureList real_failures() const
    {
        ExportFailureList real;
        for (const ExportFailure &failure : failures)
            if (!failure.cancelled())
                real.append(failure);
        return real;
    }
};

Q_DECLARE_METATYPE(ExportProgress)
Q_DECLARE_METATYPE(ExportResult)
