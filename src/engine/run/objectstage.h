#pragma once
// A stage that makes each object's outputs in a task of its own on the worker pool: the raster
// files, Inkscape's PDF, the RGB EPS, the plain SVG. The job's thread collects the tasks' outcomes,
// logs them and records what failed.

#include "engine/run/exportresult.h"
#include "engine/run/stagecontext.h"

#include <QString>
#include <QStringList>

class WorkerPool;

class ObjectStage
{
public:
    ObjectStage(StageContext &context, Stage stage) : context(context), stage(stage) {}
    virtual ~ObjectStage() = default;

    // Runs every object's task; returns the IDs whose task made something, in the run's order. Those
    // whose outputs were all up to date go to kept, when it is given.
    QStringList run(WorkerPool &pool, QStringList *kept = nullptr);

protected:
    struct Outcome {
        QString id;
        QString result;  // what the log says of a task that did not fail
        QString error;
        QString reason;  // for the failure records: the error, or "cancelled"
        bool failed = false;
        bool page_added = false;  // the object's page joined the booklet's pages
        bool kept = false;        // every output was up to date and nothing was made
        // The outputs that failed on their own while the others were made.
        ExportFailureList format_failures;
    };

    // Makes id's outputs of this stage; throws when they fail as a whole.
    virtual void make(const QString &id, Outcome &outcome) = 0;
    // The failure labels of a task that failed as a whole: every output of the object made here.
    virtual QStringList failed_labels(const Outcome &outcome) const;

    StageContext &context;
    const Stage stage;

private:
    Outcome task(const QString &id);
    ExportFailureList failure_records(const Outcome &outcome) const;
};
