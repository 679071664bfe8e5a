// The drawing watcher against the ways editors save, on a real folder: every way is one save, told
// once the editor has finished writing (or, without the system's news of it, once the file has been
// left alone), and nothing is told while nothing happens to the drawing.
#include "engine/watch/drawingwatcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

const int settle_ms = 150;

void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs the event loop for ms, so that the watcher sees what happened and its wait can run out.
void idle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QTest::qWait(10);
}

class Drawing
{
public:
    Drawing() { write(path(), "<svg xmlns='http://www.w3.org/2000/svg'/>\n"); }
    QString path() const { return folder.path() + QStringLiteral("/drawing.svg"); }
    QString beside(const char *name) const { return folder.path() + QLatin1Char('/') + QLatin1String(name); }

private:
    QTemporaryDir folder;
};

// Ways editors save, each one save.
struct Save {
    const char *name;
    std::function<void(const Drawing &)> save;
};

const Save saves[] = {
    {"one write",
     [](const Drawing &d) { write(d.path(), "<svg xmlns='http://www.w3.org/2000/svg'><g id='a'/></svg>\n"); }},
    {"a burst of writes to the open file",
     [](const Drawing &d) {
         QFile file(d.path());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write("<svg xmlns='http://www.w3.org/2000/svg'>");
         file.flush();
         // Pauses shorter than the settle, so the burst is one save however long it lasts as a whole.
         for (int i = 0; i < 5; ++i) {
             idle(settle_ms / 3);
             file.write("<g/>");
             file.flush();
         }
         file.write("</svg>\n");
     }},
    {"a rename over the drawing",
     [](const Drawing &d) {
         const QString temporary = d.beside(".drawing.svg.tmp");
         write(temporary, "<svg xmlns='http://www.w3.org/2000/svg'><g id='b'/></svg>\n");
         ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(d.path()).constData()), 0);
     }},
    {"a delete, then the drawing written anew",
     [](const Drawing &d) {
         ASSERT_TRUE(QFile::remove(d.path()));
         idle(settle_ms / 3);
         write(d.path(), "<svg xmlns='http://www.w3.org/2000/svg'><g id='c'/></svg>\n");
     }},
    {"emptied and closed, then written",
     [](const Drawing &d) {
         write(d.path(), "");
         idle(settle_ms / 3);
         write(d.path(), "<svg xmlns='http://www.w3.org/2000/svg'><g id='d'/></svg>\n");
     }},
};

TEST(DrawingWatcher, EverySaveIsToldOnceAsSoonAsTheEditorHasFinishedWriting)
{
    for (const Save &c : saves) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        // A settle far longer than a save: a save told before it ran out was told by its close or rename.
        const int long_settle_ms = 3000;
        DrawingWatcher watcher(drawing.path(), long_settle_ms);
        ASSERT_TRUE(watcher.tells_finished_writes());
        QSignalSpy told(&watcher, &DrawingWatcher::saved);
        for (int save = 1; save <= 2; ++save) {
            c.save(drawing);
            EXPECT_EQ(told.count(), save - 1) << "save " << save << " told before it ended";
            QElapsedTimer clock;
            clock.start();
            EXPECT_TRUE(told.wait(long_settle_ms * 2)) << "save " << save;
            EXPECT_LT(clock.elapsed(), long_settle_ms / 3) << "save " << save;
            idle(settle_ms * 2);
            EXPECT_EQ(told.count(), save);
        }
    }
}

TEST(DrawingWatcher, WritesWithoutACloseAreToldOnceTheyStop)
{
    Drawing drawing;
    DrawingWatcher watcher(drawing.path(), settle_ms);
    QSignalSpy told(&watcher, &DrawingWatcher::saved);
    QFile file(drawing.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QElapsedTimer clock;
    for (int i = 0; i < 4; ++i) {
        file.write("<svg xmlns='http://www.w3.org/2000/svg'/>\n");
        file.flush();
        clock.start();
        idle(settle_ms / 3);
    }
    EXPECT_TRUE(told.wait(5000));
    EXPECT_GE(clock.elapsed(), settle_ms - 20);
    idle(settle_ms * 3);
    EXPECT_EQ(told.count(), 1);
}

TEST(DrawingWatcher, WithoutTheSystemsNewsEverySaveIsToldOnceAfterTheFileSettles)
{
    for (const Save &c : saves) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        DrawingWatcher watcher(drawing.path(), settle_ms, nullptr, DrawingWatcher::Events::Portable);
        EXPECT_FALSE(watcher.tells_finished_writes());
        QSignalSpy told(&watcher, &DrawingWatcher::saved);
        // Two saves one after the other: the watch still works after the first, whatever it did to
        // the file, and each save is told once.
        for (int save = 1; save <= 2; ++save) {
            QElapsedTimer clock;
            clock.start();
            c.save(drawing);
            const qint64 saved_after = clock.elapsed();
            EXPECT_TRUE(told.wait(5000)) << "save " << save;
            // Not before the file had been left alone for the wait.
            EXPECT_GE(clock.elapsed(), saved_after + settle_ms - 20) << "save " << save;
            idle(settle_ms * 3);
            EXPECT_EQ(told.count(), save);
        }
    }
}

TEST(DrawingWatcher, NothingIsToldWithoutASave)
{
    for (const DrawingWatcher::Events events : {DrawingWatcher::Events::Native, DrawingWatcher::Events::Portable}) {
        SCOPED_TRACE(events == DrawingWatcher::Events::Native ? "native" : "portable");
        Drawing drawing;
        DrawingWatcher watcher(drawing.path(), settle_ms, nullptr, events);
        QSignalSpy told(&watcher, &DrawingWatcher::saved);
        idle(settle_ms * 3);
        EXPECT_EQ(told.count(), 0) << "quiet";

        // Other files of the folder come and go (an output folder beside the drawing, the editor's
        // backups), and the drawing is read: none of it is a save.
        write(drawing.beside("notes.txt"), "text");
        QDir(drawing.beside("")).mkdir(QStringLiteral("PNG"));
        write(drawing.beside("PNG/a.png"), "png");
        ASSERT_TRUE(QFile::remove(drawing.beside("notes.txt")));
        QFile read(drawing.path());
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_FALSE(read.readAll().isEmpty());
        read.close();
        idle(settle_ms * 4);
        EXPECT_EQ(told.count(), 0) << "other files";

        // A drawing deleted and not written again is no save; it is told when it comes back.
        ASSERT_TRUE(QFile::remove(drawing.path()));
        idle(settle_ms * 4);
        EXPECT_EQ(told.count(), 0) << "deleted";
        write(drawing.path(), "<svg xmlns='http://www.w3.org/2000/svg'/>\n");
        EXPECT_TRUE(told.wait(5000)) << "back";
        idle(settle_ms * 3);
        EXPECT_EQ(told.count(), 1) << "back";
    }
}

}  // namespace
