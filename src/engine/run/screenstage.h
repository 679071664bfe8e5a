#pragma once
// Each object's platform sets: its images at the sizes each platform asks for, each rendered at its
// own size, and the files that platform's tools read beside them.

#include "engine/run/objectstage.h"

class ScreenStage : public ObjectStage
{
public:
    explicit ScreenStage(StageContext &context) : ObjectStage(context, Stage::Screens) {}

protected:
    // Fails as a whole only when the object's own size cannot be found; a file that fails after
    // that costs that file only.
    void make(const QString &id, Outcome &outcome) override;
    QStringList failed_labels(const Outcome &outcome) const override;

private:
    void make_file(const QString &id, const RunOutput &output, int width, int height);
    // A square PNG of pixels a side in the run's folder, the object centred on transparency.
    QString square(const QString &id, int width, int height, int pixels);
};
