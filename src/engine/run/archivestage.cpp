#include "engine/run/archivestage.h"

#include "engine/error.h"
#include "engine/files/objectfiles.h"
#include "engine/process/exportlog.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

ArchiveStage::Plan ArchiveStage::plan(const QStringList &made) const
{
    const OutputNames &names = context.names;
    // An object whose every file failed in this run gets no archive: an empty one, or one of what
    // earlier runs left, would pass for this run's output. Its failures already tell why. A run that
    // makes no file of its own (the ZIP alone) still archives what the folder holds.
    QSet<QString> with_files;
    for (const QString &path : made)
        for (const QString &stem : objectfiles::owner_stems(QFileInfo(path).fileName()))
            with_files.insert(stem);
    QSet<QString> with_failures;
    for (const ExportFailure &failure : context.failures)
        with_failures.insert(names.name(failure.id));
    // An object's archive is named as its files of scale 1 and holds its files of every size.
    Plan plan;
    for (const RunOutput &archive : context.outputs.all()) {
        if (archive.kind != RunOutput::Kind::Archive)
            continue;
        const QString &id = archive.object;
        const QString stem = names.name(id);
        if (plan.first_of.contains(stem))
            continue;
        plan.first_of.insert(stem, id);
        const QStringList own = names.names_of(id);
        // The platform sets' files are the run's to name: their file names are the platform's.
        QStringList set_files;
        for (const int place : context.outputs.of(id, Stage::Screens))
            if (context.outputs.at(place).archived)
                set_files << context.outputs.at(place).path;
        const bool has_files = std::any_of(own.cbegin(), own.cend(),
                                           [&](const QString &name) { return with_files.contains(name); })
                               || std::any_of(set_files.cbegin(), set_files.cend(),
                                              [&](const QString &path) { return made.contains(path); });
        if (context.up_to_date(archive.path)) {
            plan.kept << archive.path;
        } else if (has_files || !with_failures.contains(stem)) {
            QStringList stems{stem};
            for (const QString &name : own)
                if (!stems.contains(name))
                    stems << name;
            plan.groups.push_back({stem, stems, set_files});
        } else {
            context.log.write_line(
                QStringLiteral("No archive for %1: none of its files was made").arg(ExportLog::quoted(id)));
        }
    }
    return plan;
}

void ArchiveStage::run(const QStringList &made)
{
    if (context.cancel)
        throw TesviraCancelException(QStringLiteral("zip"), QStringLiteral("Zipping all files"));
    const Plan planned = plan(made);
    const QString progress = context.names.progress_text(Format::Zip, QString());
    for (const QString &archive : planned.kept)
        context.hooks.kept(archive);
    if (planned.groups.empty()) {
        if (!planned.kept.isEmpty())
            context.hooks.progress(progress, ExportProgress::Outcome::Kept);
        return;
    }
    QList<objectfiles::ArchiveGroup> groups;
    for (const Plan::Group &group : planned.groups)
        groups.append({group.stem, group.stems, group.files});
    // One archive that cannot be written costs that archive only.
    const QString label = QLatin1String(context.request.row(Format::Zip).failure);
    QSet<QString> failed;
    for (const objectfiles::ArchiveFailure &failure :
         objectfiles::write_archive_groups(context.request.outputdir, context.names.archive_folder(), groups)) {
        context.log.write_line(QStringLiteral("TesviraFileError: ") + failure.error);
        context.failures.append({planned.first_of.value(failure.stem), label, failure.error});
        failed.insert(failure.stem);
    }
    for (const Plan::Group &group : planned.groups)
        if (!failed.contains(group.stem))
            context.hooks.made(context.names.archive(group.stem));
    if (failed.size() < static_cast<int>(planned.groups.size()) || !planned.kept.isEmpty())
        context.hooks.progress(progress, ExportProgress::Outcome::Made);
}
