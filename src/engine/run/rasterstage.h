#pragma once
// Each object's raster files: Inkscape's PNG at each size, and the JPG and WebP encoded from it.

#include "engine/run/objectstage.h"

#include <QPair>

#include <utility>
#include <vector>

class RasterStage : public ObjectStage
{
public:
    explicit RasterStage(StageContext &context) : ObjectStage(context, Stage::Raster) {}

    // A PNG of every object for the overview page, in a run that makes no raster file. It is no
    // output the user asked for: one that cannot be made leaves its card without a picture.
    void overview_pictures(WorkerPool &pool);

protected:
    // Fails as a whole only when its first size's PNG cannot be rendered; an output that fails after
    // that is a format failure while the others are still made.
    void make(const QString &id, Outcome &outcome) override;

private:
    using Failures = std::vector<QPair<int, ExportFailure>>;  // by place in the run's outputs
    // The files of id at one size, from the outputs at places.
    // pixels: the exact longer side, or 0 for the size scale gives.
    QString make_at(const QString &id, double scale, int pixels, const std::vector<int> &places, Failures &failures);
    // The run's sizes in the order they are made: (scale, 0) for each scale, or (1, pixels) for each
    // exact size.
    std::vector<std::pair<double, int>> sizes() const;
    // The label of a failure of every raster format at once: "png+jpg+webp".
    QString label() const;
};
