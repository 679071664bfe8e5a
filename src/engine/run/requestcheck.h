#pragma once
// Whether a request can start a run: the programs it needs answer as themselves, and the drawing,
// pattern, formats, names, sizes and output folder are there and usable, and no two choices exclude
// each other. Every refusal is a typed
// error carrying its Refusal code, so that each front end words every case from one classification.

#include "engine/process/toolprobe.h"
#include "engine/request/exportrequest.h"

#include <QString>

class RequestCheck
{
public:
    // Which program a Refusal::Tool names and what its probe found.
    struct ToolFault {
        QString tool;  // "Inkscape", "Ghostscript" or "optipng"
        toolprobe::Verdict verdict;
    };

    // Probes the programs the run needs (when the request asks for probing), then checks the
    // request and the output folder, in that order, writing and parsing nothing. Throws
    // TesviraRequestError, TesviraFileNotFoundError, TesviraOutputFolderError or a tool error
    // (TesviraToolMissingError, TesviraLaunchError, TesviraToolExitError), each with its code.
    void check(const ExportRequest &request);

    const ToolFault &tool_fault() const { return tool_refused; }
    // What the programs answered the probe: which versions make the files. Empty when not probed.
    const QString &inkscape_answer() const { return inkscape; }
    const QString &ghostscript_answer() const { return ghostscript; }
    const QString &optipng_answer() const { return optipng; }

private:
    static void check_request(const ExportRequest &request);
    // Choices that cannot go together, each fine alone.
    static void check_choices(const ExportRequest &request);
    static void check_output_folder(const QString &outputdir);
    void probe_tools(const ExportRequest &request);

    ToolFault tool_refused;
    QString inkscape;
    QString ghostscript;
    QString optipng;
};
