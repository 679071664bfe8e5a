#pragma once
// What the output folder holds, as the last run left it: for every file it made, the key it was
// made from and a digest of the bytes it gave. A later run trusts a file only when the key it
// would make it from is the same and the file still has those bytes.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QList>

class Manifest
{
public:
    // A page of the booklet: the object it shows and the key it was made from.
    struct Page {
        QString object;
        QByteArray key;
        bool operator==(const Page &other) const { return object == other.object && key == other.key; }
    };

    struct Entry {
        QString object;  // the ID it was made for; empty for a whole-run file (the booklet)
        QString format;  // which output it is ("png", "jpg-cmyk", "zip", "booklet"), see OutputKeys
        QByteArray key;  // hex digest of everything that decides the file's bytes
        qint64 size = 0;
        QByteArray sha256;  // hex digest of the file's bytes
        // The booklet's pages in order, so that a later booklet can take those it shares; empty for
        // every other file, and for a booklet whose pages are not known.
        QList<Page> pages;
    };

    // The manifest's place in an output folder: hidden, beside the folders of the formats.
    static QString path_in(const QString &outputdir);

    // The manifest of outputdir; empty when there is none. A manifest that cannot be read, is
    // damaged or is not this program's is never trusted: the result is empty and problem says why.
    static Manifest load(const QString &outputdir, QString *problem);
    // Written whole or not at all (TesviraFileError).
    void save(const QString &outputdir) const;

    // By path relative to the output folder, "/" between folders.
    QHash<QString, Entry> entries;

    // The hex SHA-256 digest of a file's bytes; empty when it cannot be read.
    static QByteArray file_digest(const QString &path);
};
