#pragma once
// How the export job gets one object of the drawing into one file: the tasks ask for "object id as
// type into target" and get the file whole under target's name, or an error and target as it was.

#include "engine/request/exportrequest.h"

#include <QHash>
#include <QString>

#include <memory>

class ChildProcesses;
class ExportLog;
class ShellHeadStart;

class Renderer
{
public:
    // What every renderer of a run shares.
    struct Setup {
        QString inkscape;
        QString inputfile;
        int dpi = 96;
        // PDF, EPS and plain SVG with every text as paths.
        bool text_to_path = false;
        // The run's log, which the programs' output goes to; kept open by the run while it renders.
        ExportLog *log = nullptr;
        // The run's programs, so that a cancel ends them.
        ChildProcesses *children = nullptr;
        // How long a batch command may take before its program counts as hung.
        int command_limit_ms = 60000;
        // A batch program whose resident memory grows past this is ended after its file and started
        // afresh for the next. 0: twice its size once the drawing was loaded, plus 128 MiB.
        qint64 memory_limit_bytes = 0;
        // Objects that have a document of their own (id -> path), which Inkscape opens instead of
        // inputfile: it then works on a few kilobytes, whatever the drawing's size.
        QHash<QString, QString> documents;
        // A shell for the documents already on its way, taken by the first object that needs one;
        // the renderer ends it if none does.
        ShellHeadStart *head_start = nullptr;
    };

    // The file Inkscape opens to render id.
    static QString drawing_of(const Setup &setup, const QString &id)
    {
        return setup.documents.value(id, setup.inputfile);
    }

    // The id Inkscape exports id by from the file drawing_of() gives.
    static QString exported_id(const Setup &setup, const QString &id);
    // A plain SVG exported under another id than the object's gets the object's own back.
    static void restore_id(const Setup &setup, const QString &type, const QString &id, const QString &path);

    virtual ~Renderer() = default;

    // Renders object id as type ("png", "pdf", "eps", "svg") into target: the file takes target's
    // name only when the program wrote it whole (outputcheck::verify). Callable from any number of
    // threads at once, but never twice at once for one target. Throws TesviraLaunchError,
    // TesviraToolExitError, TesviraOutputError or TesviraFileError otherwise; target stays as it was.
    void render(const QString &type, const QString &id, const QString &target) { render_at(type, id, target, 0); }
    // The same at dpi, 0 for the setup's own: every command states its resolution, so one renderer
    // serves every size of a run.
    virtual void render_at(const QString &type, const QString &id, const QString &target, int dpi) = 0;
    // Renders id as a PNG of exactly width x height pixels into target, whatever the resolution, as
    // render() does.
    virtual void render_pixels(const QString &id, const QString &target, int width, int height) = 0;

    // The renderer of mode for a run of up to workers tasks at once.
    static std::unique_ptr<Renderer> create(RenderMode mode, const Setup &setup, int workers);
};
