#include "engine/render/perobjectrenderer.h"

#include "engine/error.h"
#include "engine/files/fixedstamps.h"
#include "engine/files/outputcheck.h"
#include "engine/files/sourcedate.h"
#include "engine/files/stagedfile.h"
#include "engine/process/exportlog.h"
#include "engine/process/launcher.h"
#include "engine/render/toolcommands.h"

PerObjectRenderer::PerObjectRenderer(const Setup &setup) : setup(setup) {}

void PerObjectRenderer::make_with_program(const QString &type, const QString &target,
                                          const std::function<QStringList(const QString &)> &command, ExportLog &log,
                                          ChildProcesses *children, const std::function<void(const QString &)> &finish)
{
    // The program writes a staged sibling: an earlier good file stays until the new one is whole.
    StagedFile staged(target);
    const QStringList args = command(staged.path());
    const int status = launch_and_wait(args, log.child_output(), children);
    if (status != 0) {
        // One arg() call: a "%2" inside a path must stay as it is.
        throw TesviraToolExitError(QStringLiteral("%1 ended with exit status %2 while writing %3")
                                       .arg(args.first(), QString::number(status), target));
    }
    // Inkscape and Ghostscript exit with 0 for an ID the drawing lacks and on a full disk: what they
    // wrote is the only proof of success.
    outputcheck::verify(staged.path(), type, target);
    fixedstamps::settle(staged.path(), type, sourcedate::epoch());
    if (finish)
        finish(staged.path());
    staged.commit();
}

void PerObjectRenderer::render_at(const QString &type, const QString &id, const QString &target, int dpi)
{
    make_with_program(
        type, target,
        [&](const QString &out) {
            return toolcommands::inkscape_render(setup.inkscape, type, exported_id(setup, id),
                                                 dpi > 0 ? dpi : setup.dpi, out, drawing_of(setup, id),
                                                 setup.text_to_path);
        },
        *setup.log, setup.children,
        // Numbered as a shell that has read other documents first would number them differently.
        [&](const QString &out) {
            restore_id(setup, type, id, out);
            if (type == QLatin1String("svg"))
                fixedstamps::settle(out, type, sourcedate::epoch(), drawing_of(setup, id));
        });
}

void PerObjectRenderer::render_pixels(const QString &id, const QString &target, int width, int height)
{
    make_with_program(
        QStringLiteral("png"), target,
        [&](const QString &out) {
            return toolcommands::inkscape_render_pixels(setup.inkscape, exported_id(setup, id), width, height, out,
                                                        drawing_of(setup, id));
        },
        *setup.log, setup.children);
}
