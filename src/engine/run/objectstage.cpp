/*
 * Spreads the objects of one stage over the worker pool and gathers the outcomes on the calling
 * thread. Each pool task runs the subclass's make inside a catch-all and pushes one Outcome to a
 * queue that lives only for the call to run. A failed outcome then becomes failure records, either
 * the formats make listed or one record for each label from failed_labels.
 */
#include "engine/run/objectstage.h"

#include "engine/process/exportlog.h"
#include "engine/run/completionqueue.h"
#include "engine/run/workerpool.h"

#include <QSet>

QStringList ObjectStage::run(WorkerPool &pool, QStringList *kept)
{
    const QStringList &ids = context.outputs.ids();
    CompletionQueue<Outcome> finished;
    // The tasks hold finished by reference, so run has to collect an outcome for every ID before
    // it returns.
    for (const QString &id : ids)
        pool.submit([this, id, &finished] { finished.push(task(id)); });

    QSet<QString> succeeded;
    QSet<QString> left;
    // Counting to the number of IDs is enough because task turns whatever make throws into an
    // outcome, so a failure also arrives here.
    for (int handled = 0; handled < ids.size(); ++handled) {
        const Outcome outcome = finished.pop();
        const QString who = ExportLog::quoted(outcome.id);
        if (outcome.failed) {
            context.failures += failure_records(outcome);
            context.log.write_line(who + QStringLiteral(" generated an exception: ") + outcome.error);
        } else {
            (outcome.kept ? left : succeeded).insert(outcome.id);
            context.log.write_line(who + QStringLiteral(" process is ") + outcome.result);
        }
    }
    // Outcomes arrive as tasks finish: if c ends before a and b, walking ids still gives a, b, c.
    // A failed ID is in neither set and so in neither list.
    QStringList in_order;
    for (const QString &id : ids) {
        if (succeeded.contains(id))
            in_order << id;
        else if (kept && left.contains(id))
            *kept << id;
    }
    return in_order;
}

ObjectStage::Outcome ObjectStage::task(const QString &id)
{
    Outcome outcome;
    outcome.id = id;
    try {
        make(id, outcome);
        // make can return normally and still have lost some formats. The object then counts as
        // failed, with reasons "x" and "y" logged as "x; y", and run does not return its ID even
        // though other files were made.
        if (!outcome.format_failures.isEmpty()) {
            QStringList errors;
            for (const ExportFailure &failure : outcome.format_failures)
                errors << failure.reason;
            outcome.failed = true;
            outcome.error = errors.join(QLatin1String("; "));
        }
    } catch (...) {
        outcome.failed = true;
        // reason is filled only here, for the records that failure_records builds per label;
        // listed format failures already carry their own.
        const QPair<QString, QString> failure = context.describe_failure(std::current_exception());
        outcome.error = failure.first;
        outcome.reason = failure.second;
    }
    return outcome;
}

QStringList ObjectStage::failed_labels(const Outcome &outcome) const
{
    QStringList labels;
    for (const RunOutput &output : context.outputs.all()) {
        // A CMYK PDF is converted in a later stage, from the PDF this stage failed to render.
        const bool made_here = output.stage == stage || (stage == Stage::Pdf && output.row->from_pdf);
        // Outputs of the object that share a failure label give one record, not one each.
        if (output.object == outcome.id && output.kind == RunOutput::Kind::File && made_here
            && !labels.contains(output.failure))
            labels << output.failure;
    }
    return labels;
}

// A task that failed as a whole stands for every output of its stage; one that failed after its
// rendering, only for the outputs that failed.
ExportFailureList ObjectStage::failure_records(const Outcome &outcome) const
{
    if (!outcome.format_failures.isEmpty())
        return outcome.format_failures;
    ExportFailureList records;
    for (const QString &label : failed_labels(outcome))
        records.append({outcome.id, label, context.names.reason_for(label, outcome.id, outcome.reason)});
    return records;
}
