#include "window/exportreport.h"

#include "engine/error.h"
#include "engine/run/tesviratimer.h"
#include "window/tesvirawindow.h"
#include "window/toolcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace {

QString readable_type_name(const std::exception &error)
{
    const char *name = typeid(error).name();
#if defined(__GNUG__)
    int status = 0;
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        const QString readable = QString::fromUtf8(demangled);
        std::free(demangled);
        return readable;
    }
#endif
    return QString::fromUtf8(name);
}

QString error_report(const QString &kind, const QString &message)
{
    return message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
}

// What an incremental run left alone, one paragraph each: the objects it found up to date, the files
// of objects no longer exported (the window never deletes them) and a manifest it could not use.
// Empty for a run that had none of these, so the reports read as they always did.
QString incremental_report(const ExportResult &result)
{
    QString text;
    const int skipped = result.skipped.size();
    if (skipped == 1)
        text += QStringLiteral("\n\n") + TesviraWindow::tr("1 object was skipped: its files were up to date.");
    else if (skipped > 1)
        text += QStringLiteral("\n\n")
                + TesviraWindow::tr("%1 objects were skipped: their files were up to date.").arg(skipped);

    // Counted among the files made, as they are this run's; but nothing rendered them.
    const int cached = result.from_cache.size();
    if (cached == 1)
        text += QStringLiteral("\n\n") + TesviraWindow::tr("1 file was taken from the cache, not rendered.");
    else if (cached > 1)
        text += QStringLiteral("\n\n")
                + TesviraWindow::tr("%1 files were taken from the cache, not rendered.").arg(cached);

    if (!result.stale.isEmpty()) {
        // A few names are enough to find them; the folder can hold hundreds.
        const int shown_at_most = 5;
        const QDir folder(result.outputdir);
        QStringList names;
        for (const QString &path : result.stale.mid(0, shown_at_most))
            names << folder.relativeFilePath(path);
        QString list = names.join(QStringLiteral(", "));
        // One arg() call each: a file name holding "%2" must stay as it is.
        if (result.stale.size() > shown_at_most)
            list = TesviraWindow::tr("%1 and %2 more").arg(list, QString::number(result.stale.size() - shown_at_most));
        text += QStringLiteral("\n\n")
                + (result.stale.size() == 1
                       ? TesviraWindow::tr("1 file of an object no longer exported was kept: %1.").arg(list)
                       : TesviraWindow::tr("%1 files of objects no longer exported were kept: %2.")
                             .arg(QString::number(result.stale.size()), list));
    }

    // It says itself why the manifest was not used or not written, and what that costs.
    if (!result.manifest_warning.isEmpty())
        text += QStringLiteral("\n\n") + TesviraWindow::tr("Warning: %1").arg(result.manifest_warning);
    return text;
}

QString failures_text(const ExportResult &result, const ExportFailureList &failures, const QString &cancelled)
{
    QStringList ids;
    for (const ExportFailure &failure : failures)
        ids << failure.id;
    QStringList lines;
    if (!cancelled.isEmpty())
        lines << cancelled;
    lines << TesviraWindow::tr("Problem occured when exporting these object with id: %1.")
                 .arg(ids.join(QStringLiteral(", ")))
          << TesviraWindow::tr("Failed Jobs: %1").arg(failures.size())
          << TesviraWindow::tr("Total Process: %1").arg(result.expected_outputs);
    if (result.log_path == QDir(result.outputdir).filePath(QStringLiteral("tesvira.log")))
        lines << TesviraWindow::tr("See tesvira.log in your output directory for details");
    else
        lines << TesviraWindow::tr(
                     "See tesvira.log in %1 for details (it could not be copied to your output directory)")
                     .arg(QFileInfo(result.log_path).absolutePath());
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace exportreport {

Refusal refusal(const BaseTesviraException &error, const Asked &asked)
{
    Refusal said;
    switch (error.refusal()) {
    case ::Refusal::NoInput: said.text = TesviraWindow::tr("No SVG specified!"); break;
    case ::Refusal::InputMissing:
        said.text = TesviraWindow::tr("SVG File: %1 is not exist, export aborted!").arg(asked.inputfile);
        break;
    case ::Refusal::NoPattern: said.text = TesviraWindow::tr("Id pattern not specified, export aborted!"); break;
    case ::Refusal::NoFormat:
        said.text = TesviraWindow::tr("You're not selecting any of export choices, export aborted!");
        break;
    case ::Refusal::NoOutputFolder:
        // An empty folder text would put the format folders at the root of the file system.
        said.text = TesviraWindow::tr(
            "No output folder specified, export aborted! Please choose one with the Browse button.");
        break;
    case ::Refusal::OutputNotFolder:
        said.text = TesviraWindow::tr("Output folder: %1 is not a folder, export aborted! Please choose a folder.")
                        .arg(asked.outputdir);
        break;
    case ::Refusal::Tool: {
        QString path = asked.tool.tool == QLatin1String("Ghostscript") ? asked.ghostscript_path : asked.inkscape_path;
        if (asked.tool.tool == QLatin1String("optipng"))
            path = toolprobe::optipng_program(QString());
        said.text = ToolCheck::named(asked.tool.tool).message(asked.tool.verdict, path);
        // The path is fixed on the Settings page.
        said.on_settings_tab = true;
        break;
    }
    case ::Refusal::NameTemplate:
    case ::Refusal::NoScale:
    case ::Refusal::Conflict:
        // These fields and choices are all on the Settings page.
        said.text = TesviraWindow::tr("%1. Please correct it on the Settings tab, export aborted!")
                        .arg(asked.sizes_problem.isEmpty() || error.refusal() != ::Refusal::NoScale
                                 ? error.text()
                                 : TesviraWindow::tr("The sizes cannot be used: %1").arg(asked.sizes_problem));
        said.on_settings_tab = true;
        break;
    case ::Refusal::NameClash:
        said.text = TesviraWindow::tr("File names clash, export aborted!\n%1").arg(error.text());
        break;
    case ::Refusal::NameTooLong:
        said.text = TesviraWindow::tr("A file name is too long, export aborted!\n%1").arg(error.text());
        break;
    case ::Refusal::NoMatch:
        said.text =
            TesviraWindow::tr("Cannot find any object with id pattern %1. Aborting export...").arg(asked.pattern);
        break;
    case ::Refusal::PdfxNeedsCmyk:
    case ::Refusal::OutputProfile:
    case ::Refusal::Bleed:
        // The choices are on the Settings page.
        said.text = TesviraWindow::tr("%1. Please correct it on the Settings tab, export aborted!").arg(error.text());
        said.on_settings_tab = true;
        break;
    case ::Refusal::None:
    case ::Refusal::InputNotFile:
    case ::Refusal::OutputNotUsable:
    case ::Refusal::BadPattern:
    case ::Refusal::Unreadable: break;
    }
    if (said.text.isEmpty())
        said.text = error_report(QString::fromUtf8(error.kind()), error.text());
    return said;
}

QString unexpected(const std::exception &error)
{
    return error_report(readable_type_name(error), QString::fromUtf8(error.what()));
}

Message finished(const ExportResult &result, const QString &pattern)
{
    // What the run left alone, then what the selection found worth saying: after each report's own text.
    QString notes = incremental_report(result);
    for (const QString &warning : result.warnings)
        notes += QStringLiteral("\n\n") + TesviraWindow::tr("Warning: %1").arg(warning);

    // Outputs a cancel stopped are not failures: the report says what the user did and what was kept.
    const ExportFailureList failures = result.real_failures();
    QString cancelled;
    if (result.cancelled) {
        cancelled = (result.files.size() == 1
                         ? TesviraWindow::tr("The export was cancelled: 1 file was made in %2.")
                         : TesviraWindow::tr("The export was cancelled: %1 files were made in %2."))
                        .arg(QString::number(result.files.size()), result.outputdir);
        if (failures.isEmpty())
            return {QMessageBox::Information, cancelled + notes};
    }
    if (failures.isEmpty())
        return {QMessageBox::Information,
                TesviraWindow::tr("%1 objects with pattern %2 was successfully exported as %3 in %4 in %5")
                        .arg(QString::number(result.objects.size()), pattern, result.formats.join(QStringLiteral(", ")),
                             result.outputdir, TesviraTimer::format_seconds(result.seconds))
                    + notes};
    return {QMessageBox::Critical, failures_text(result, failures, cancelled) + notes, true};
}

}  // namespace exportreport
