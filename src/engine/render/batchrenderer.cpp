#include "engine/render/batchrenderer.h"

#include "engine/error.h"
#include "engine/files/fixedstamps.h"
#include "engine/files/outputcheck.h"
#include "engine/files/sourcedate.h"
#include "engine/files/stagedfile.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/inkscapeshell.h"
#include "engine/render/shellheadstart.h"
#include "engine/render/toolcommands.h"

#include <QFileInfo>

#include <algorithm>

BatchRenderer::BatchRenderer(const Setup &setup, int workers) : setup(setup), single(setup)
{
    // Up to workers shells of each kind.
    idle.reserve(2 * static_cast<size_t>(std::max(workers, 1)));
}

BatchRenderer::~BatchRenderer()
{
    // A standby nobody took stays loaded for its owner's next run.
    if (setup.head_start && !setup.head_start->is_standby())
        setup.head_start->discard();
    std::lock_guard<std::mutex> lock(mutex);
    for (Shell &shell : idle)
        shell.process->quit();
}

void BatchRenderer::note(const QString &line) const { setup.log->write_line(line); }

void BatchRenderer::note_unusable(const BaseTesviraException &error)
{
    // A program that cannot hold a shell would fail every object the same way; a start ended by
    // the run's cancel says nothing of the program.
    if (setup.children && setup.children->terminating())
        return;
    unusable = true;
    note(QStringLiteral("Inkscape shell: cannot be used, every object is made on its own: ") + error.text());
}

BatchRenderer::Shell BatchRenderer::checkout(bool for_documents)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if (it->for_documents != for_documents)
                continue;
            Shell shell = std::move(*it);
            idle.erase(std::next(it).base());
            return shell;
        }
    }
    Shell shell;
    shell.for_documents = for_documents;
    if (for_documents && setup.head_start) {
        try {
            shell.process = setup.head_start->take(setup.children);
        } catch (const BaseTesviraException &error) {
            // Failed as a start of its own would: the rest of the run goes per object.
            note_unusable(error);
            return shell;
        }
        if (shell.process) {
            ++started;
            return shell;
        }
    }
    const QString opened = for_documents ? QString() : setup.inputfile;
    shell.process = std::make_unique<InkscapeShell>(toolcommands::inkscape_shell(setup.inkscape, opened), *setup.log,
                                                    setup.children, setup.command_limit_ms);
    return shell;
}

void BatchRenderer::give_back(Shell shell)
{
    std::lock_guard<std::mutex> lock(mutex);
    idle.push_back(std::move(shell));
}

void BatchRenderer::end_if_grown(InkscapeShell &shell) const
{
    // Inkscape keeps part of the drawing for every vector export and every reopening, so a shell
    // on a large drawing grows by megabytes per file; a fresh one costs less than a second.
    const qint64 mib = 1024 * 1024;
    const qint64 now = shell.resident_bytes();
    const qint64 limit = setup.memory_limit_bytes > 0 ? setup.memory_limit_bytes
                                                      : 2 * shell.resident_at_start() + 128 * mib;
    if (now == 0 || shell.resident_at_start() == 0 || now <= limit)
        return;
    note(QStringLiteral(
             "Inkscape shell: ended at %1 MiB (%2 MiB with the drawing loaded); the next file starts a fresh one")
             .arg(QString::number(now / mib), QString::number(shell.resident_at_start() / mib)));
    shell.kill();
}

void BatchRenderer::render_at(const QString &type, const QString &id, const QString &target, int dpi)
{
    render_sized(type, id, target, QSize(), dpi);
}

void BatchRenderer::render_pixels(const QString &id, const QString &target, int width, int height)
{
    render_sized(QStringLiteral("png"), id, target, QSize(width, height), 0);
}

void BatchRenderer::render_sized(const QString &type, const QString &id, const QString &target, const QSize &pixels,
                                 int dpi)
{
    QString reason;
    if (unusable)
        reason = QStringLiteral("no shell");
    else if (!toolcommands::fits_action(exported_id(setup, id)))
        reason = QStringLiteral("the id does not fit a shell line");
    else if (render_in_shell(type, id, target, pixels, dpi, &reason))
        return;
    // The shell's first try costs this object nothing: it is made on its own, and only that
    // attempt's error counts.
    if (reason != QLatin1String("no shell"))
        note(QStringLiteral("Inkscape shell: %1 as %2 made on its own: %3").arg(ExportLog::quoted(id), type, reason));
    if (pixels.isValid())
        single.render_pixels(id, target, pixels.width(), pixels.height());
    else
        single.render_at(type, id, target, dpi);
}

bool BatchRenderer::render_in_shell(const QString &type, const QString &id, const QString &target, const QSize &pixels,
                                    int dpi, QString *reason)
{
    const int resolution = dpi > 0 ? dpi : setup.dpi;
    StagedFile staged(target);
    const QString path = QFileInfo(staged.path()).absoluteFilePath();
    const QString input = QFileInfo(drawing_of(setup, id)).absoluteFilePath();
    if (!toolcommands::fits_action(path) || !toolcommands::fits_action(input)) {
        *reason = QStringLiteral("the path does not fit a shell line");
        return false;
    }

    const bool own = setup.documents.contains(id);
    Shell shell = checkout(own);
    if (!shell.process) {
        *reason = QStringLiteral("no shell");
        return false;
    }
    try {
        if (!shell.process->running()) {
            try {
                shell.process->start();
            } catch (const BaseTesviraException &error) {
                note_unusable(error);
                throw;
            }
            ++started;
            shell.drawing_open = !own;
        }
        if (own && pixels.isValid()) {
            shell.process->run(toolcommands::inkscape_pixel_file_actions(exported_id(setup, id), pixels.width(),
                                                                         pixels.height(), path, input));
        } else if (own) {
            shell.process->run(toolcommands::inkscape_file_actions(type, exported_id(setup, id), resolution, path,
                                                                   input, setup.text_to_path));
        } else if (pixels.isValid()) {
            shell.process->run(toolcommands::inkscape_pixel_actions(id, pixels.width(), pixels.height(), path, input,
                                                                    !shell.drawing_open));
            shell.drawing_open = true;
        } else {
            shell.process->run(toolcommands::inkscape_actions(type, id, resolution, path, input, !shell.drawing_open,
                                                              setup.text_to_path));
            shell.drawing_open = type != QLatin1String("svg");
        }
        // The staged file is new for this line: whatever is there was written by this command.
        outputcheck::verify(staged.path(), type, target);
        restore_id(setup, type, id, staged.path());
        fixedstamps::settle(staged.path(), type, sourcedate::epoch(), input);
        staged.commit();
        end_if_grown(*shell.process);
    } catch (const BaseTesviraException &error) {
        // The shell may be in any state after a missing file; the next object gets a fresh one.
        shell.process->kill();
        give_back(std::move(shell));
        *reason = error.text();
        return false;
    }
    give_back(std::move(shell));
    return true;
}
