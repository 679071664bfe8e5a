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
#include <QHash>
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

// text on one line of a listing, whatever it holds: a backslash, a tab, a line break or another
// control character is written as an escape.
QString listed(const QString &text)
{
    QString line;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': line += QLatin1String("\\\\"); break;
        case '\t': line += QLatin1String("\\t"); break;
        case '\n': line += QLatin1String("\\n"); break;
        case '\r': line += QLatin1String("\\r"); break;
        default:
            // As the log quotes IDs; the line separators, which no log line holds, by their code.
            if (c.category() == QChar::Other_Control)
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
                line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                line += c;
        }
    }
    return line;
}

QJsonArray json_strings(const QStringList &texts) { return QJsonArray::fromStringList(texts); }

// The files of id's platform sets the run plans, relative to the output folder, in the order they are
// made; none in a run without sets.
QStringList set_files(const ExportRun &run, const QString &id)
{
    QStringList files;
    const std::shared_ptr<const RunOutputs> outputs = run.run_outputs();
    if (!outputs)
        return files;
    const QDir outputdir(run.request().outputdir);
    for (const int place : outputs->of(id, Stage::Screens))
        files << outputdir.relativeFilePath(outputs->at(place).path);
    files.removeDuplicates();
    return files;
}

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
        const bool names_refused = error.refusal() == Refusal::NameClash || error.refusal() == Refusal::NameTooLong;
        if (options.list && names_refused && run.run_outputs())
            return list(run);
        print_error(error.refusal() == Refusal::BadPattern
                        ? QStringLiteral("invalid pattern '%1': %2").arg(options.window.pattern, error.text())
                        : error.text());
        return exitstatus::of_refusal(error.refusal());
    }
    if (options.list)
        return list(run);

    TerminalProgress progress(STDERR_FILENO, options.quiet);
    if (!options.json && !options.quiet) {
        for (const QString &warning : run.warnings())
            progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
    }

    ExportResult result;
    bool finished = false;
    connect(&run, &ExportRun::progress, &progress, &TerminalProgress::update);
    connect(&run, &ExportRun::notice, &progress, [&](const QString &text) {
        if (!options.quiet)
            progress.note(QStringLiteral("tesvira: ") + text);
    });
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
        if (!options.json && !options.quiet) {
            for (const QString &warning : run.warnings().mid(warned))
                progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
        }
        progress.start(run.expected_outputs());
        if (!finished)
            QCoreApplication::exec();
    }
    progress.finish();
    // What the stages found as they went: a picture that came out blank.
    if (!options.json && !options.quiet) {
        for (const QString &warning : runsummary::warnings(run, result).mid(run.warnings().size()))
            print(stderr, QStringLiteral("tesvira: warning: %1\n").arg(warning));
    }

    const int signal_number = watcher.received();
    report(run, result, signal_number);
    if (options.json)
        print_json(run, &result);
    return exitstatus::of_run(result, signal_number);
}

int HeadlessCommand::list(ExportRun &run)
{
    // The names were refused when objects are marked: the listing shows every object all the same,
    // and the error follows it, naming no format the command line did not ask for.
    const QHash<QString, QString> problems = run.run_outputs()->name_problems();
    QString refusal;
    try {
        run.run_outputs()->check_names(!options.window.formats().any_file());
    } catch (const BaseTesviraException &error) {
        refusal = error.text();
    }
    if (options.json) {
        print_json(run, nullptr);
    } else {
        for (const QString &warning : run.warnings())
            print(stderr, QStringLiteral("tesvira: warning: %1\n").arg(warning));
        // An ID alone when its files carry its own name; else the name follows it after a tab, and
        // what is wrong with that name after another.
        QString lines;
        for (const QString &id : run.objects()) {
            const QString name = run.name_of(id);
            const QString problem = problems.value(id);
            lines += listed(id);
            if (name != id || !problem.isEmpty())
                lines += QLatin1Char('\t') + listed(name);
            if (!problem.isEmpty())
                lines += QLatin1Char('\t') + listed(problem);
            lines += QLatin1Char('\n');
            // An ID's own line never starts with a tab (a tab in it is written \t): these are its sets'.
            for (const QString &file : set_files(run, id))
                lines += QLatin1Char('\t') + listed(file) + QLatin1Char('\n');
        }
        print(stdout, lines);
    }
    if (refusal.isEmpty())
        return exitstatus::Succeeded;
    print_error(refusal);
    return exitstatus::CouldNotStart;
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
    QStringList presets;
    for (const Preset preset : request.presets)
        presets << screensets::key(preset);
    return QJsonObject{
        {QStringLiteral("formats"), json_strings(formats)},
        {QStringLiteral("colorspace"), request.in_cmyk() ? QStringLiteral("cmyk") : QStringLiteral("rgb")},
        {QStringLiteral("dpi"), request.dpi},
        {QStringLiteral("quality"), request.quality},
        {QStringLiteral("threads"), options.threads},
        {QStringLiteral("render"), options.render_mode},
        {QStringLiteral("inkscape"), options.inkscape_path},
        {QStringLiteral("ghostscript"), options.ghostscript_path},
        {QStringLiteral("presets"), json_strings(presets)},
        {QStringLiteral("optimize"), request.optimize},
    };
}

void HeadlessCommand::print_json(const ExportRun &run, const ExportResult *result) const
{
    QJsonObject report;
    report.insert(QStringLiteral("input"), run.request().inputfile);
    report.insert(QStringLiteral("pattern"), run.request().pattern);
    report.insert(QStringLiteral("objects"), json_strings(run.objects()));
    // Beside "objects", which stays a plain list of IDs: each object's label, the name of its files and,
    // in a run with platform sets, the files of its sets.
    QJsonArray names;
    for (const QString &id : run.objects()) {
        QJsonObject name{{QStringLiteral("id"), id},
                         {QStringLiteral("label"), run.label_of(id)},
                         {QStringLiteral("name"), run.name_of(id)}};
        if (!run.request().presets.empty())
            name.insert(QStringLiteral("sets"), json_strings(set_files(run, id)));
        names.append(name);
    }
    report.insert(QStringLiteral("names"), names);
    // The run's result holds the selection's warnings and what the stages found after them.
    report.insert(QStringLiteral("warnings"),
                  json_strings(result ? runsummary::warnings(run, *result) : run.warnings()));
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
        report.insert(QStringLiteral("from_cache"), relative_paths(outputdir, result->from_cache));
        report.insert(QStringLiteral("skipped"), json_strings(result->skipped));
        report.insert(QStringLiteral("stale"), relative_paths(outputdir, result->stale));
        report.insert(QStringLiteral("pruned"), result->pruned);
        if (!result->manifest_warning.isEmpty())
            report.insert(QStringLiteral("manifest_warning"), result->manifest_warning);
        // Each print-ready file's preflight: those that failed were not made.
        if (run.request().pdfx) {
            QJsonArray preflights;
            for (const PreflightResult &checked : result->preflights)
                preflights.append(QJsonObject{{QStringLiteral("file"), outputdir.relativeFilePath(checked.file)},
                                              {QStringLiteral("passed"), checked.passed()},
                                              {QStringLiteral("problems"), json_strings(checked.problems)}});
            report.insert(QStringLiteral("preflight"), preflights);
        }
    }
    print(stdout, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)));
}
