#pragma once
// Inkscape's PDF of each object, rendered when an output needs it: in RGB the PDF output and the
// booklet's page; in CMYK what the CMYK stage converts.

#include "engine/run/objectstage.h"

class PdfStage : public ObjectStage
{
public:
    explicit PdfStage(StageContext &context) : ObjectStage(context, Stage::Pdf) {}

protected:
    // Nothing is rendered when no output needs it (the outcome is then kept): the PDF output is up
    // to date, and stands for the object's page when the booklet needs that page.
    void make(const QString &id, Outcome &outcome) override;
    // The PDF stage also runs for the booklet: a task that failed before its page joined the
    // booklet names that page too, unless the last booklet gives it.
    QStringList failed_labels(const Outcome &outcome) const override;
};
