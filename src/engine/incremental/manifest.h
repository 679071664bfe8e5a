#pragma once
// What the output folder holds, as the last run left it: for every file it made, the key it was
// made from and a digest of the bytes it gave. A later run trusts a file only when the key it
// would make it from is the same and the file still has those bytes.
//
// Reading every file back to learn that is most of what a run with nothing to make costs, so each
// entry also keeps the file's stamp: its inode, modification and change times. A file whose stamp
// is the one recorded has not been written since (any write moves the change time, which no program
// can set back) and need not be read, as long as its change time is older than the manifest itself:
// a file changed in the same clock tick as the manifest was written would keep its stamp.

#include "engine/request/exportrequest.h"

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
        QByteArray stamp;   // "inode mtime ctime" (nanoseconds) when written; empty when unknown
        // The booklet's pages in order, so that a later booklet can take those it shares; empty for
        // every other file, and for a booklet whose pages are not known.
        QList<Page> pages;
    };

    // What the file system says of a file, read without opening it.
    struct FileState {
        bool regular = false;  // a plain file, not a link or anything else
        qint64 size = 0;
        QByteArray stamp;
        qint64 changed_ns = 0;  // the change time
    };
    static FileState state_of(const QString &path);

    // The manifest's place in an output folder: hidden, beside the folders of the formats.
    static QString path_in(const QString &outputdir);
    // The manifest a run reads and writes: the file it names, else the one in its output folder;
    // empty when the run keeps none.
    static QString path_for(const ExportRequest &request);
    // Whether file was written since the manifest at manifest_file was (or there is no manifest).
    static bool written_since(const QString &file, const QString &manifest_file);

    // The manifest at file; empty when there is none. A manifest that cannot be read, is damaged or
    // is not this program's is never trusted: the result is empty and problem says why.
    static Manifest load(const QString &file, QString *problem);
    // Written whole or not at all (TesviraFileError).
    void save(const QString &file) const;

    // By path relative to the output folder, "/" between folders.
    QHash<QString, Entry> entries;

    // The file (at path, listed as entry) still has the bytes the entry records: by its stamp when
    // that can be trusted, else by reading it.
    bool holds(const QString &path, const Entry &entry, const FileState &state) const;

    // The hex SHA-256 digest of a file's bytes; empty when it cannot be read.
    static QByteArray file_digest(const QString &path);

private:
    qint64 written_ns = 0;  // the manifest file's modification time when loaded; 0 for a new one
};
