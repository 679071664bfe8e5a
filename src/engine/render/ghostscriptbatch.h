#pragma once
// Ghostscript's CMYK conversions of many PDFs in one run of the program. A run costs about as much to
// start as to convert one small PDF, so a print set of hundreds of objects spends most of its time
// starting Ghostscript when every file has a run of its own.
//
// A batch never lets a file carry another object's content: a PDF batch names every output file
// itself (the output is switched between inputs), and an EPS batch, whose outputs are numbered by
// page, takes one page of each input and counts its files. Whatever a batch run did not make whole
// and unmistakably is made again by a run of its own, whose failure is that object's failure.

#include <QList>
#include <QString>

#include <atomic>
#include <exception>

class ChildProcesses;
class ExportLog;

class GhostscriptBatch
{
public:
    enum class Kind { Pdf, Eps };

    struct Conversion {
        QString source;  // a one-page PDF, or Inkscape's EPS for an EPS
        QString target;  // replaced whole, or left as it was
    };

    // workdir: a folder of the run's own, where each batch writes into a folder it makes and removes.
    GhostscriptBatch(const QString &gs, const QString &workdir, ExportLog &log, ChildProcesses *children);

    // Converts every source into its target in CMYK, as a PDF or as an EPS: in one Ghostscript run
    // for all when batched, else one run each. Returns one entry per conversion, in order: null when
    // the target was made, else what stopped it (the errors of PerObjectRenderer::make_with_program).
    // Callable from several threads at once, for different targets.
    QList<std::exception_ptr> convert(Kind kind, const QList<Conversion> &conversions, bool batched);

private:
    // Runs one Ghostscript over every conversion and puts each output it accepts in place; returns
    // which ones it made.
    QList<bool> run_batch(Kind kind, const QList<Conversion> &conversions);
    // Does what Ghostscript left undone in file, written for c and judged whole (cmykfiles.h).
    void finish(Kind kind, const QString &file, const Conversion &c) const;

    const QString gs;
    const QString workdir;
    ExportLog &log;
    ChildProcesses *const children;
    std::atomic<int> batches{0};
};
