#pragma once
// Tells when a drawing has been saved: once per save, however the editor writes it. Editors save by
// writing a temporary file and renaming it over the drawing, by truncating and writing in several
// bursts, or by deleting and writing anew; each of these is one save, told once the file has been
// left alone for a short while.

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

class DrawingWatcher : public QObject
{
    Q_OBJECT

public:
    // Long enough for a save in several writes or steps to settle, short enough to feel immediate.
    static constexpr int default_settle_ms = 300;

    // path: the drawing; it should exist, though a watcher of a missing file tells when it appears.
    explicit DrawingWatcher(const QString &path, int settle_ms = default_settle_ms, QObject *parent = nullptr);

    QString path() const { return drawing; }

signals:
    // The drawing differs from when it was last told of (or from when watching began) and no event
    // has come for settle_ms. Never sent while the drawing is missing.
    void saved();

private:
    // What tells one version of the file from the next: a rename gives another inode, a write
    // another time and often another size.
    struct Stamp {
        bool exists = false;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified_ns = 0;
        qint64 changed_ns = 0;
        bool operator==(const Stamp &other) const;
        bool operator!=(const Stamp &other) const { return !(*this == other); }
    };
    static Stamp stamp_of(const QString &path);

    void touched();
    void arm();
    void settled();

    QString drawing;
    QString folder;
    QFileSystemWatcher *watcher;
    QTimer *settle;
    Stamp told;
};
