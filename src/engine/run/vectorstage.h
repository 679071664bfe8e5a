#pragma once
// A file Inkscape writes straight into its place: the RGB EPS, the plain SVG.

#include "engine/run/objectstage.h"

class VectorStage : public ObjectStage
{
public:
    // format: Format::Eps (in RGB) or Format::Svg.
    VectorStage(StageContext &context, Format format)
        : ObjectStage(context, context.request.row(format).stage), format(format)
    {
    }

protected:
    void make(const QString &id, Outcome &outcome) override;

private:
    const Format format;
};
