#pragma once
// A file replaced whole: the new content is written beside the target under a short hidden name and
// then takes the target's name in one rename, so a reader sees the old file or the new one, never
// part of one, and a failed write leaves the old file as it was.
//
// The staging name does not repeat the target's name: ".tsv" and six random letters or digits, then
// the target's last extension (".tsvq3k8zf.png"), so it stays short whatever the target is called
// and a program that goes by the extension still sees the right one. Any name that fits the folder
// can be written.
//
// Nothing is flushed to the disk before the rename: an export writes hundreds of files, and a
// flush per file (as QSaveFile does) costs more than encoding them.

#include <QByteArray>
#include <QString>

class StagedFile
{
public:
    // Creates the empty staging file beside target, with the usual permissions of a new file.
    // TesviraFileError (naming target and the system's reason) when the folder cannot take it or
    // target's name is longer than the folder allows.
    explicit StagedFile(const QString &target);
    // Removes the staging file unless commit() has put it in place.
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Where the new content goes. An outside program may write it instead of write(): hand it this
    // path, check what it left, then commit().
    const QString &path() const { return staging; }

    // Appends to the staging file. TesviraFileError when any byte cannot be written or the file
    // cannot be closed (a full disk shows there as often as in the write).
    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    // Gives the new content the modification time of source, before it takes the target's name,
    // so the target never shows another time. TesviraFileError when the time cannot be read or set.
    void keep_time_of(const QString &source);

    // Copies source over target whole, with source's modification time. TesviraFileError when source
    // cannot be read or target cannot be written; target then stays as it was.
    static void copy(const QString &source, const QString &target);

    // Puts the staging file in place of the target. TesviraFileError when the rename fails; the
    // staging file is then removed with the object and the old target stays.
    void commit();

private:
    QString target;
    QString staging;
    bool committed = false;
};
