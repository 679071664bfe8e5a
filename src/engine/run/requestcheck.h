#pragma once
// Whether a request can start a run: the programs it needs answer as themselves, and the drawing,
// pattern, formats, names, sizes and output folder are there and usable. Every refusal is a typed
// error carrying its Refusal code, so that each front end words every case from one classification.

#include "engine/process/toolprobe.h"
#include "engine/request/exportrequest.h"

#include <QString>

class FileCache;

class RequestCheck
{
public:
    // Which program a Refusal::Tool names and what its probe found.
    struct ToolFault {
        QString tool;  // "Inkscape" or "Ghostscript"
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

private:
    static void check_request(const ExportRequest &request);
    static void check_output_folder(const QString &outputdir);
    // Probes the programs; with a cache folder, a program probed there before (the same file, size,
    // time and bytes) is not started again: its answer is taken from there.
    void probe_tools(const ExportRequest &request);
    static void remember(const FileCache &memo, const QByteArray &key, const QString &answer);

    ToolFault tool_refused;
    QString inkscape;
    QString ghostscript;
};
