#pragma once
// Inkscape started once per worker with the drawing open (its interactive shell), one line of actions
// per file. A file the shell does not deliver whole is made once more on its own, as the per-object
// renderer makes it, after the shell has been ended; the shell starts again for the next file.
// An object with a document of its own goes to a shell started with no drawing open, whose every
// line opens the object's document and closes it again; the objects without one share shells that
// keep the whole drawing open, started only when such an object comes.

#include "engine/render/perobjectrenderer.h"
#include "engine/render/renderer.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class BaseTesviraException;
class InkscapeShell;

class BatchRenderer : public Renderer
{
public:
    // At most workers shells run at once; each starts when a task first needs it.
    BatchRenderer(const Setup &setup, int workers);
    // Lets every shell quit.
    ~BatchRenderer() override;

    // An ID or path the shell's line cannot carry (see toolcommands::fits_action) is rendered on its own.
    void render_at(const QString &type, const QString &id, const QString &target, int dpi) override;
    // Through the shell as well: its line sets the pixels in place of the resolution.
    void render_pixels(const QString &id, const QString &target, int width, int height) override;

    // Shells started so far, restarts included.
    int shells_started() const { return started; }

private:
    struct Shell {
        std::unique_ptr<InkscapeShell> process;
        // A plain SVG export closes the drawing; the next line must open it again.
        bool drawing_open = false;
        // Started with no drawing, for objects' own documents.
        bool for_documents = false;
    };

    // Renders through a shell, else on its own; pixels: the PNG's exact size, or none (invalid) for
    // dpi (0: the setup's own).
    void render_sized(const QString &type, const QString &id, const QString &target, const QSize &pixels, int dpi);
    // Renders through a shell; false (with reason) when the file was not made that way.
    bool render_in_shell(const QString &type, const QString &id, const QString &target, const QSize &pixels, int dpi,
                         QString *reason);
    // Ends a shell that has grown past the memory limit; the next file starts it afresh.
    void end_if_grown(InkscapeShell &shell) const;
    Shell checkout(bool for_documents);
    void give_back(Shell shell);
    void note(const QString &line) const;
    // After a shell could not start: the rest of the run goes per object, unless it is the run's end.
    void note_unusable(const BaseTesviraException &error);

    const Setup setup;
    PerObjectRenderer single;

    std::mutex mutex;
    std::vector<Shell> idle;  // both kinds
    std::atomic<int> started{0};
    // Set when a shell cannot even start: the rest of the run goes per object.
    std::atomic<bool> unusable{false};
};
