#include "engine/run/pdfstage.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"

#include <QDir>
#include <QFileInfo>

void PdfStage::make(const QString &id, Outcome &outcome)
{
    const ExportRequest &request = context.request;
    const OutputNames &names = context.names;
    if (context.cancel)
        throw TesviraCancelException(QStringLiteral("pdf"), id);
    const auto stem_lock = context.lock_stem(id);

    // The PDF output (in CMYK, the converted one) and the booklet's page are all that is made from
    // Inkscape's PDF; the CMYK EPS has an EPS of its own.
    const QString output = names.file(Format::Pdf, id);
    const bool needed = request.has(Format::Pdf) ? !context.up_to_date(output) : context.page_wanted(id);
    if (!needed) {
        outcome.kept = true;
        context.hooks.progress(names.pdf_progress_text(id), ExportProgress::Outcome::Kept);
        // In CMYK the CMYK stage takes the kept PDF on.
        if (!request.in_cmyk()) {
            if (request.has(Format::Pdf))
                context.hooks.kept(output);
            if (context.page_wanted(id)) {
                context.add_booklet_page(id, output);
                outcome.page_added = true;
            }
        }
        outcome.result = QStringLiteral("up to date");
        return;
    }

    const QString pdf = names.pdf_source(id);
    QDir().mkpath(QFileInfo(pdf).path());
    context.render(QStringLiteral("pdf"), id, pdf);
    outcome.result = pdf + QStringLiteral(" processed!");
    context.hooks.progress(names.pdf_progress_text(id), ExportProgress::Outcome::Made);
    // In CMYK the PDF output and the booklet page come from the CMYK stage.
    if (request.in_cmyk())
        return;

    if (context.page_wanted(id)) {
        context.add_booklet_page(id, pdf);
        outcome.page_added = true;
    }
    if (request.has(Format::Pdf)) {
        StagedFile::copy(pdf, output);
        // Its progress text was the rendering's.
        context.hooks.made(output);
        outcome.result += QStringLiteral("PDF Done ") + output;
    }
}

QStringList PdfStage::failed_labels(const Outcome &outcome) const
{
    QStringList labels = ObjectStage::failed_labels(outcome);
    if (context.request.has(Format::Booklet) && !outcome.page_added && context.page_wanted(outcome.id))
        labels << QLatin1String(context.request.row(Format::Booklet).failure);
    return labels;
}
