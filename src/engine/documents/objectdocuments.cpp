/*
 * Reads the drawing once into an index, then makes one small document per id from it, writes these
 * into a folder and gathers what their making reports. The constructor fills the index before
 * make() or write_all() can hand it to a DocumentBuilder. In write_all() an id gets a path in
 * documents or a reason in whole_drawing. After that loop write_unlinked_copy() goes through
 * whole_drawing and may give some of its ids the path of one shared copy, so an id can stand in
 * both.
 */
#include "engine/documents/objectdocuments.h"

#include "engine/documents/documentbuilder.h"
#include "engine/documents/documentindex.h"
#include "engine/documents/documentreferences.h"
#include "engine/files/stagedfile.h"

#include <QDir>

#include <exception>
#include <stdexcept>

ObjectDocuments::ObjectDocuments(const _xmlDoc *drawing, const QString &inputfile)
    : index(std::make_unique<Index>(drawing, inputfile))
{
    // With no root there is nothing to read, so only the blocker is set and the remaining steps
    // are skipped.
    if (!index->root) {
        index->blocker = QStringLiteral("the drawing has no root element");
        return;
    }
    index->read_declarations();
    // A style sheet linked from outside the tree would be looked for next to the document.
    for (const xmlNode *node = index->doc->children; node; node = node->next)
        if (node->type == XML_PI_NODE && documents::named(node, "xml-stylesheet"))
            index->blocker = QStringLiteral("the drawing links a style sheet from outside it");
    index->read(index->root);
    index->check_sheet_references();
    index->fonts = TextFonts(index->sheet_texts);
    index->blank = BlankCheck(index->sheet_texts);
}

// Defined here, where Index is a complete type: the unique_ptr in the header could not delete it
// otherwise.
ObjectDocuments::~ObjectDocuments() = default;

ObjectDocuments::Made ObjectDocuments::make(const QString &id) const { return DocumentBuilder(*index).make(id); }

const QStringList &ObjectDocuments::warnings() const { return index->warnings; }

ObjectDocuments::Written
ObjectDocuments::write_all(const QStringList &ids, const QString &folder,
                           const std::function<void(const QString &id, const QByteArray &bytes)> &written_hook) const
{
    Written written;
    const bool usable = QDir().mkpath(folder);
    for (int i = 0; i < ids.size(); ++i) {
        const QString &id = ids[i];
        Made made;
        try {
            // Thrown inside the loop so that a folder that cannot be created gives each id its own
            // reason, through the same catch as a failed write.
            if (!usable)
                throw std::runtime_error(QStringLiteral("cannot create %1").arg(folder).toStdString());
            made = make(id);
            if (!made.missing_fonts.isEmpty())
                written.missing_fonts.insert(id, made.missing_fonts);
            for (const auto &[family, substitute] : made.missing_fonts) {
                written.warnings << QStringLiteral(
                                        "'%1' asks for the font '%2', which this machine lacks; its text is drawn "
                                        "in '%3'")
                                        .arg(id, family, substitute);
            }
            if (!made.blank.isEmpty())
                written.blank.insert(id, made.blank);
            if (made.fragile_vectors)
                written.fragile_vectors.insert(id);
            if (!made.missing_images.isEmpty())
                written.missing_images.insert(id, made.missing_images);
            for (const QString &image : made.missing_images)
                written.warnings << QStringLiteral(
                                        "'%1' links the image %2, which is not there: it shows as a broken image")
                                        .arg(id, image);
            if (!made.bytes.isEmpty()) {
                // The number is the id's place in ids plus one, padded to six digits: i = 0 gives
                // "000001.svg". Ids without a document still use up their number, so the names can
                // have gaps.
                const QString path = folder + QStringLiteral("/%1.svg").arg(i + 1, 6, 10, QLatin1Char('0'));
                StagedFile file(path);
                file.write(made.bytes);
                file.commit();
                written.documents.insert(id, path);
                if (written_hook)
                    written_hook(id, made.bytes);
                continue;
            }
        } catch (const std::exception &error) {
            // write_unlinked_copy() recognises failed writes by the opening words of this reason,
            // so the two texts must change together.
            made.reason = QStringLiteral("its document cannot be written: %1").arg(QString::fromUtf8(error.what()));
        }
        written.whole_drawing << qMakePair(id, made.reason);
    }
    // This needs the complete whole_drawing list, so it runs after the loop.
    write_unlinked_copy(folder, written);
    written.warnings = warnings() + written.warnings;
    return written;
}

void ObjectDocuments::write_unlinked_copy(const QString &folder, Written &written) const
{
    // Holds all ids without a document except those whose writing failed. unlink_clones() reports
    // through its last argument which of them the copy serves.
    QStringList clones;
    for (const auto &[id, reason] : qAsConst(written.whole_drawing))
        if (!reason.startsWith(QLatin1String("its document cannot be written")))
            clones << id;
    if (clones.isEmpty())
        return;
    try {
        const QByteArray bytes = DocumentBuilder::unlink_clones(*index, clones, &written.unlinked);
        if (bytes.isEmpty())
            return;
        const QString path = folder + QStringLiteral("/drawing-unlinked.svg");
        StagedFile file(path);
        file.write(bytes);
        file.commit();
        // The paths are entered only once the copy is committed, so a failed write leaves no id
        // pointing to it.
        for (const QString &id : qAsConst(written.unlinked))
            written.documents.insert(id, path);
    } catch (const std::exception &) {
        // The clones stay in the whole drawing, as they would be without the copy.
        written.unlinked.clear();
    }
}
