#pragma once
// A file replaced whole: the new content is written beside the target under a hidden name and
// then takes the target's name in one rename, so a reader sees the old file or the new one, never
// part of one, and a failed write leaves the old file as it was.
//
// Nothing is flushed to the disk before the rename: an export writes hundreds of files, and a
// flush per file (as QSaveFile does) costs more than encoding them.

#include <QByteArray>
#include <QString>

class StagedFile
{
public:
    // Creates the empty staging file beside target, with the usual permissions of a new file.
    // TesviraFileError when the folder cannot take it.
    explicit StagedFile(const QString &target);
    // Removes the staging file unless commit() has put it in place.
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Where the new content goes; a writer other than write() may fill it too.
    const QString &path() const { return staging; }

    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    // Gives the new content the modification time of source, before it takes the target's name,
    // so the target never shows another time. TesviraFileError when the time cannot be read or set.
    void keep_time_of(const QString &source);

    // Puts the staging file in place of the target.
    void commit();

private:
    QString target;
    QString staging;
    bool committed = false;
};
