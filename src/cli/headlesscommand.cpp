#include "cli/headlesscommand.h"

#include "cli/exitstatus.h"
#include "cli/runsummary.h"
#include "cli/terminalprogress.h"
#include "cli/watchloop.h"
#include "engine/process/stopsignals.h"

#include "engine/error.h"
#include "engine/run/exportrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QJsonArray json_strings(const QStringList &texts) { return QJsonArray::fromStringList(texts); }

QJsonArray relative_paths(const QDir &outputdir, const QStringList &paths)
{
    QStringList relative;
    for (const QString &path : paths)
        relative << outputdir.relativeFilePath(path);
    return json_strings(relative);
}

}  // namespace

HeadlessCommand::HeadlessCommand(const HeadlessOptions &options, QObject *parent) : QObject(parent), options(options) {}

void HeadlessCommand::print_error(const QString &message) const
{
    print(stderr, QStringLiteral("tesvira: error: %1\n").arg(message));
}

int HeadlessCommand::exec()
{
    // Watched before anything else, so that a Ctrl-C during the checks still ends the run cleanly.
    StopSignals watcher;
    if (options.watch)
        return WatchLoop(options, watcher).exec();
    ExportRun run(options.request());
    try {
        run.prepare();
    } catch (const BaseTesviraException &error) {
        print_error(error.refusal() == Refusal::BadPattern
                        ? QStringLiteral("invalid pattern '%1': %2").arg(options.window.pattern, error.text())
                        : error.text());
        return exitstatus::CouldNotStart;
    }
    if (options.list)
        return list(run);

    TerminalProgress progress(STDERR_FILENO, options.quiet);
    if (!options.json) {
        for (const QString &warning : run.warnings())
            progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
    }

    ExportResult result;
    bool finished = false;
    connect(&run, &ExportRun::progress, &progress, &TerminalProgress::update);
    connect(&run, &ExportRun::finished, this, [&](const ExportResult &r) {
        result = r;
        finished = true;
        QCoreApplication::exit(0);
    });
    connect(&watcher, &StopSignals::stop_requested, this, [&](int) {
        if (!run.is_running())
            return;
        progress.note(QStringLiteral("tesvira: stopping: ending the running programs"));
        run.cancel();
    });

    if (watcher.received() == 0) {
        const int warned = run.warnings().size();
        try {
            run.start();
        } catch (const BaseTesviraException &error) {
            print_error(error.text());
            return exitstatus::CouldNotStart;
        }
        // What writing the objects' documents found: a paint no element answers, an image not there.
        if (!options.json) {
            for (const QString &warning : run.warnings().mid(warned))
                progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
        }
        progress.start(run.expected_outputs());
        if (!finished)
            QCoreApplication::exec();
    }
    progress.finish();

    const int signal_number = watcher.received();
    report(run, result, signal_number);
    if (options.json)
        print_json(run, &result);
    return exitstatus::of_run(result, signal_number);
}

int HeadlessCommand::list(ExportRun &run)
{
    if (options.json) {
        print_json(run, nullptr);
        return exitstatus::Succeeded;
    }
    for (const QString &warning : run.warnings())
        print(stderr, QStringLiteral("tesvira: warning: %1\n").arg(warning));
    // An ID alone when its files carry its own name; else the name follows it after a tab.
    QString ids;
    for (const QString &id : run.objects()) {
        const QString name = run.name_of(id);
        ids += name == id ? id + QLatin1Char('\n') : id + QLatin1Char('\t') + name + QLatin1Char('\n');
    }
    print(stdout, ids);
    return exitstatus::Succeeded;
}

void HeadlessCommand::report(const ExportRun &run, const ExportResult &result, int signal_number) const
{
    print(stderr, runsummary::text(run, result, signal_number, options.quiet));
}

QJsonObject HeadlessCommand::settings_json() const
{
    // What the command line asked for, after defaults and the settings file: a script can see what
    // it got, a listing included.
    const ExportRequest request = options.window.request();
    QStringList formats;
    for (const Format format : request.formats.list())
        formats << QLatin1String(request.row(format).key);
    return QJsonObject{
        {QStringLiteral("formats"), json_strings(formats)},
        {QStringLiteral("colorspace"), request.in_cmyk() ? QStringLiteral("cmyk") : QStringLiteral("rgb")},
        {QStringLiteral("dpi"), request.dpi},
        {QStringLiteral("quality"), request.quality},
        {QStringLiteral("threads"), options.threads},
        {QStringLiteral("render"), options.render_mode},
        {QStringLiteral("inkscape"), options.inkscape_path},
        {QStringLiteral("ghostscript"), options.ghostscript_path},
    };
}

void HeadlessCommand::print_json(const ExportRun &run, const ExportResult *result) const
{
    QJsonObject report;
    report.insert(QStringLiteral("input"), run.request().inputfile);
    report.insert(QStringLiteral("pattern"), run.request().pattern);
    report.insert(QStringLiteral("objects"), json_strings(run.objects()));
    // Beside "objects", which stays a plain list of IDs: each object's label and the name of its files.
    QJsonArray names;
    for (const QString &id : run.objects())
        names.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), run.label_of(id)},
                                 {QStringLiteral("name"), run.name_of(id)}});
    report.insert(QStringLiteral("names"), names);
    report.insert(QStringLiteral("warnings"), json_strings(run.warnings()));
    report.insert(QStringLiteral("outputdir"), run.request().outputdir);
    report.insert(QStringLiteral("settings"), settings_json());
    if (result) {
        const QDir outputdir(run.request().outputdir);
        report.insert(QStringLiteral("files"), relative_paths(outputdir, result->files));
        if (!result->overview_path.isEmpty())
            report.insert(QStringLiteral("overview"), outputdir.relativeFilePath(result->overview_path));
        QJsonArray failed;
        for (const ExportFailure &failure : result->failures)
            failed.append(QJsonObject{{QStringLiteral("id"), failure.id},
                                      {QStringLiteral("format"), failure.format},
                                      {QStringLiteral("reason"), failure.reason}});
        report.insert(QStringLiteral("failed"), failed);
        report.insert(QStringLiteral("cancelled"), result->cancelled);
        report.insert(QStringLiteral("seconds"), result->seconds);
        report.insert(QStringLiteral("kept"), relative_paths(outputdir, result->kept));
        report.insert(QStringLiteral("skipped"), json_strings(result->skipped));
        report.insert(QStringLiteral("stale"), relative_paths(outputdir, result->stale));
        report.insert(QStringLiteral("pruned"), result->pruned);
        if (!result->manifest_warning.isEmpty())
            report.insert(QStringLiteral("manifest_warning"), result->manifest_warning);
    }
    print(stdout, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)));
}
