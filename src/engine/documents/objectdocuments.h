#pragma once
// Each selected object in a small drawing of its own: the root element as it is, every style sheet,
// the definitions the object needs and the groups around it, so that Inkscape opens a few
// kilobytes per file instead of the whole drawing. Where such a drawing could show the object
// otherwise than the whole one does, the object has none and is made from the whole drawing.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class ObjectDocuments
{
public:
    // drawing: the parsed drawing, read-only and kept alive by the caller while this object lives;
    // inputfile: its path, against which relative references are resolved.
    ObjectDocuments(const _xmlDoc *drawing, const QString &inputfile);
    ~ObjectDocuments();
    ObjectDocuments(const ObjectDocuments &) = delete;
    ObjectDocuments &operator=(const ObjectDocuments &) = delete;

    // The document of id, or (bytes empty) the reason why the object must be made from the whole
    // drawing. The same drawing gives the same bytes.
    struct Made {
        QByteArray bytes;
        QString reason;
        // The linked images the object draws that are not there, as "link (where it was looked
        // for)": Inkscape draws its broken-image mark in their place.
        QStringList missing_images;
        // The font families its texts ask for that this machine lacks, each with the family they
        // are drawn in instead.
        QList<QPair<QString, QString>> missing_fonts;
        // Why its picture comes out blank, where the drawing tells before anything is rendered.
        QString blank;
        // It draws what Inkscape's PDF and EPS are known to get wrong (a mask, a clip or a filter
        // under a group that transforms it): its vector files are worth comparing with its picture.
        bool fragile_vectors = false;
    };
    Made make(const QString &id) const;
    // What the drawing's documents are worth a word for, once for all objects.
    const QStringList &warnings() const;

    // What write_all() made: each object's document, and why the others have none.
    struct Written {
        QHash<QString, QString> documents;             // id -> path
        QList<QPair<QString, QString>> whole_drawing;  // id, reason, in the run's order
        QStringList warnings;                          // warnings(), then each object's fonts and images
        QHash<QString, QStringList> missing_images;    // id -> Made::missing_images, where there are any
        QHash<QString, QList<QPair<QString, QString>>> missing_fonts;  // id -> Made::missing_fonts
        QHash<QString, QString> blank;                                 // id -> Made::blank, where there is one
        // Selected clones of whole_drawing drawn from a copy of the drawing where they are unlinked
        // as in a document of their own (Inkscape 1.2 crashes writing a selected clone's PDF or
        // EPS); documents maps them to the copy.
        QStringList unlinked;
        // The ids whose Made::fragile_vectors is set.
        QSet<QString> fragile_vectors;
    };
    // Writes the document of every id into folder (created if need be), named by the id's place
    // in ids ("000001.svg"), each file whole or not at all. written, when given, sees each
    // document's bytes once they are in their file, so that nobody need read them back.
    Written write_all(const QStringList &ids, const QString &folder,
                      const std::function<void(const QString &id, const QByteArray &bytes)> &written = {}) const;

    // What is read of the drawing once for all its objects.
    struct Index;

private:
    void write_unlinked_copy(const QString &folder, Written &written) const;

    std::unique_ptr<Index> index;
};
