/*
 * Makes one object's EPS or SVG: an output already up to date is only reported as kept, otherwise
 * Inkscape renders it, straight to its place or, for an optimized SVG, by way of an intermediate
 * file that is then cleaned.
 */
#include "engine/run/vectorstage.h"

#include "engine/error.h"
#include "engine/files/plainsvg.h"

#include <QDir>
#include <QFileInfo>

void VectorStage::make(const QString &id, Outcome &outcome)
{
    const QString type = QLatin1String(context.request.row(format).key);
    if (context.cancel)
        throw TesviraCancelException(type, id);
    // Held until make() returns, so the check, the render and the report all happen under this
    // id's lock.
    const auto stem_lock = context.lock_stem(id);

    const RunOutput &output = context.outputs.at(context.outputs.of(id, stage).front());
    if (context.up_to_date(output.path)) {
        context.output_kept(output.progress, output.path);
        outcome.result = QStringLiteral("up to date");
        return;
    }
    if (format == Format::Svg && context.request.optimize) {
        const QString rendered = context.names.plain_svg_source(id);
        QDir().mkpath(QFileInfo(rendered).path());
        context.render(type, id, rendered);
        plainsvg::clean_file(rendered, output.path);
    } else {
        context.render(type, id, output.path);
    }
    context.output_made(output.progress, output.path);
    outcome.result = output.path + QStringLiteral(" processed!");
}
