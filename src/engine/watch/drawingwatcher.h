#pragma once
// Tells when a drawing has been saved: once per save, however the editor writes it. Editors save by
// writing the file in place and closing it, by writing a temporary file and renaming it over the
// drawing, or by deleting the drawing and writing it anew. Where the system says so (Linux), a save
// is told as soon as the editor has finished writing: when it closes the file after writing or
// renames another file onto it. Only while writes go on without a close, or after a delete, does the
// watcher wait for the file to be left alone for a short while.

#include <QObject>
#include <QString>
#include <QVector>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

class DrawingWatcher : public QObject
{
    Q_OBJECT

public:
    // Long enough for writes in several bursts, or a delete and the new file, to count as one save;
    // short enough to feel immediate. A save that ends in a close or a rename does not wait for it.
    static constexpr int default_settle_ms = 300;

    // Native: the system's own events, which tell a close after writing (falls back to Portable
    // where there are none). Portable: any change of the file or its folder, each save told once the
    // file has been left alone for settle_ms.
    enum class Events { Native, Portable };

    // path: the drawing; it should exist, though a watcher of a missing file tells when it appears.
    explicit DrawingWatcher(const QString &path, int settle_ms = default_settle_ms, QObject *parent = nullptr,
                            Events kind = Events::Native);
    ~DrawingWatcher() override;

    QString path() const { return drawing; }
    // Whether a save is told when the editor finishes writing rather than after the settle.
    bool tells_finished_writes() const { return events_fd >= 0; }

signals:
    // The drawing differs from when it was last told of (or from when watching began), and the
    // editor has finished writing it (or, without such news, no event has come for settle_ms).
    // Never sent while the drawing is missing.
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

    // A folder watched for the drawing's name in it: the drawing's own, and its target's when the
    // drawing is a link.
    struct Watched {
        int descriptor;
        QByteArray name;
    };

    bool watch_natively();
    void read_events();
    void watch_portably();
    void touched();
    void arm();
    void settled();

    QString drawing;
    QString folder;
    QTimer *settle;
    Stamp told;

    int events_fd = -1;
    QSocketNotifier *events = nullptr;
    QVector<Watched> watched;

    QFileSystemWatcher *watcher = nullptr;
};
