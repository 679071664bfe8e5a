/*
 * Converts files to CMYK PDF or EPS with Ghostscript, many in one run where possible. convert
 * first hands the whole list to run_batch, which works in a folder of its own and marks each file
 * that reached its target; whatever is not marked is then converted by a run of its own. Trouble
 * in the batch is therefore only logged, and the errors handed back come from the single runs.
 * Both routes end in finish, so a file gets the same last treatment either way.
 */
#include "engine/render/ghostscriptbatch.h"

#include "engine/error.h"
#include "engine/files/cmykfiles.h"
#include "engine/files/fixedstamps.h"
#include "engine/files/outputcheck.h"
#include "engine/files/sourcedate.h"
#include "engine/files/stagedfile.h"
#include "engine/process/exportlog.h"
#include "engine/process/launcher.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/toolcommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString type_of(GhostscriptBatch::Kind kind)
{
    return kind == GhostscriptBatch::Kind::Pdf ? QStringLiteral("pdf") : QStringLiteral("eps");
}

// Puts a checked file in place of target in one step; across file systems it is copied through a
// staging file, so target is still replaced whole.
void put_in_place(const QString &file, const QString &target)
{
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0)
        return;
    if (errno != EXDEV)
        throw TesviraFileError(
            QStringLiteral("Cannot move %1 to %2: %3").arg(file, target, QString::fromLocal8Bit(std::strerror(errno))));
    // Whatever remains at file after the copy goes when run_batch removes its folder.
    StagedFile::copy(file, target);
}

}  // namespace

GhostscriptBatch::GhostscriptBatch(const QString &gs, const QString &workdir, ExportLog &log, ChildProcesses *children)
    : gs(gs), workdir(workdir), log(log), children(children)
{
}

// The result has one entry per conversion, in the same order, null for success. If a batch of five
// delivers all but the third, made is true, true, false, true, true, and only the third gets a run
// of its own.
QList<std::exception_ptr> GhostscriptBatch::convert(Kind kind, const QList<Conversion> &conversions, bool batched)
{
    QList<bool> made;
    if (batched && conversions.size() > 1)
        made = run_batch(kind, conversions);

    QList<std::exception_ptr> errors;
    for (int i = 0; i < conversions.size(); ++i) {
        // made is empty when no batch was tried, so the size test must come before the index.
        if (i < made.size() && made[i]) {
            errors << nullptr;
            continue;
        }
        const Conversion &c = conversions[i];
        try {
            PerObjectRenderer::make_with_program(
                type_of(kind), c.target,
                [&](const QString &out) {
                    return kind == Kind::Pdf ? toolcommands::ghostscript_cmyk_pdf(gs, out, c.source)
                                             : toolcommands::ghostscript_cmyk_eps(gs, out, c.source);
                },
                log, children, [&](const QString &out) { finish(kind, out, c); });
            errors << nullptr;
        } catch (...) {
            // Kept instead of thrown on, so one failed file does not stop those after it.
            errors << std::current_exception();
        }
    }
    return errors;
}

// Works on the file before it reaches its target, while c.target serves only to name it in the
// log. Colour problems in a PDF that are reported through warn or the return value are warnings
// and do not fail the conversion.
void GhostscriptBatch::finish(Kind kind, const QString &file, const Conversion &c) const
{
    if (kind == Kind::Eps) {
        cmykfiles::finish_eps(file, c.source);
        return;
    }
    const auto warn = [&](const QString &problem) {
        log.write_line(QStringLiteral("Warning: %1: %2").arg(c.target, problem));
    };
    if (cmykfiles::finish_pdf(file, warn))
        log.write_line(QStringLiteral("Warning: %1 still names an RGB colour space that Ghostscript did not convert")
                           .arg(c.target));
}

QList<bool> GhostscriptBatch::run_batch(Kind kind, const QList<Conversion> &conversions)
{
    QList<bool> made;
    for (int i = 0; i < conversions.size(); ++i)
        made << false;

    // A folder of this batch alone: the numbered EPS files are counted there, so nothing else may
    // write into it.
    const QString folder = workdir + QStringLiteral("/batch-%1").arg(++batches);
    if (!QDir().mkpath(folder)) {
        log.write_line(QStringLiteral("Ghostscript batch: cannot make %1; converting one file at a time").arg(folder));
        return made;
    }
    // Removes the folder on every way out, exceptions included, so a finished file must have been
    // moved to its target before the function returns.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{folder};

    QStringList sources;
    QStringList outputs;
    // Outputs are numbered from 1 in the order of the sources; the number is what ties an output
    // to its conversion later, so both lists must be filled in step.
    for (int i = 0; i < conversions.size(); ++i) {
        sources << conversions[i].source;
        outputs << (kind == Kind::Pdf ? folder + QStringLiteral("/%1.pdf").arg(i + 1)
                                      : toolcommands::numbered_eps(folder, i + 1));
    }
    const QStringList args = kind == Kind::Pdf ? toolcommands::ghostscript_cmyk_pdf_batch(gs, outputs, sources, folder)
                                               : toolcommands::ghostscript_cmyk_eps_batch(gs, folder, sources);
    int status = -1;
    try {
        status = launch_and_wait(args, log.child_output(), children);
    } catch (const std::exception &error) {
        log.write_line(QStringLiteral("Ghostscript batch: %1").arg(QString::fromUtf8(error.what())));
        return made;
    }
    if (status != 0) {
        // Which input stopped it is not known, and a file it was writing may look whole.
        log.write_line(
            QStringLiteral("Ghostscript batch of %1 files ended with exit status %2; converting them one at a time")
                .arg(QString::number(conversions.size()), QString::number(status)));
        return made;
    }
    if (kind == Kind::Eps) {
        // Numbered files stand for their inputs only when there is one per input, no more and no less.
        const QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // The names are compared as well as the count. With three sources and four files, a number
        // no longer tells which source it came from, so the whole batch is given up; files 1, 2
        // and 4 for three sources fail on the names. PDF outputs need no such test, since each is
        // named in the command.
        QSet<QString> expected;
        for (const QString &output : outputs)
            expected.insert(QFileInfo(output).fileName());
        if (present.size() != outputs.size() || QSet<QString>(present.begin(), present.end()) != expected) {
            log.write_line(
                QStringLiteral("Ghostscript batch wrote %1 EPS files for %2 inputs; converting them one at a time")
                    .arg(QString::number(present.size()), QString::number(outputs.size())));
            return made;
        }
    }
    // The target is touched only by put_in_place, after the checks and changes have passed, and
    // made is set last. A failure at an earlier step leaves the old target as it was, and the loop
    // goes on with the next file while convert later retries this one.
    for (int i = 0; i < conversions.size(); ++i) {
        try {
            outputcheck::verify(outputs[i], type_of(kind), conversions[i].target);
            fixedstamps::settle(outputs[i], type_of(kind), sourcedate::epoch());
            finish(kind, outputs[i], conversions[i]);
            put_in_place(outputs[i], conversions[i].target);
            made[i] = true;
        } catch (const std::exception &error) {
            log.write_line(
                QStringLiteral("Ghostscript batch: %1; converting it on its own").arg(QString::fromUtf8(error.what())));
        }
    }
    return made;
}
