#pragma once
// One Inkscape process per file, started with the file's own argument list.

#include "engine/render/renderer.h"

#include <QStringList>

#include <functional>

class ExportLog;

class PerObjectRenderer : public Renderer
{
public:
    explicit PerObjectRenderer(const Setup &setup);

    void render_at(const QString &type, const QString &id, const QString &target, int dpi) override;
    void render_pixels(const QString &id, const QString &target, int width, int height) override;

    // Runs the program command(staged path) gives (program first), which must write a file of type in
    // place of target; the file takes target's name only when the program exited with 0 and the file
    // is whole. TesviraToolExitError for another exit status, TesviraOutputError for a file that is
    // not whole, TesviraLaunchError when the program cannot start or the run is ending. finish, when
    // given, works on the staged file once it is judged whole, before it takes target's name.
    static void make_with_program(const QString &type, const QString &target,
                                  const std::function<QStringList(const QString &)> &command, ExportLog &log,
                                  ChildProcesses *children,
                                  const std::function<void(const QString &)> &finish = nullptr);

private:
    const Setup setup;
};
