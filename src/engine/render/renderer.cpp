#include "engine/render/renderer.h"

#include "engine/error.h"
#include "engine/render/batchrenderer.h"
#include "engine/render/perobjectrenderer.h"
#include "engine/render/toolcommands.h"

#include <QFile>
#include <QSaveFile>

std::unique_ptr<Renderer> Renderer::create(RenderMode mode, const Setup &setup, int workers)
{
    if (mode == RenderMode::Batch)
        return std::make_unique<BatchRenderer>(setup, workers);
    return std::make_unique<PerObjectRenderer>(setup);
}

QString Renderer::exported_id(const Setup &setup, const QString &id)
{
    return setup.documents.contains(id) ? toolcommands::document_id(id) : id;
}

void Renderer::restore_id(const Setup &setup, const QString &type, const QString &id, const QString &path)
{
    const QString stand_in = exported_id(setup, id);
    // Without a document of its own the object keeps its id, and the file is not even read.
    if (type != QLatin1String("svg") || stand_in == id)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1").arg(path));
    QByteArray bytes = file.readAll();
    file.close();
    // The stand-in is the object's id attribute, and no other text of the file can hold it.
    bytes.replace(QByteArray("\"") + stand_in.toUtf8() + '"', QByteArray("\"") + id.toHtmlEscaped().toUtf8() + '"');
    // The file at path is replaced only by commit(), so a short write leaves it as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw TesviraFileError(QStringLiteral("Cannot write %1").arg(path));
}
