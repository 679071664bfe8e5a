// The shared cache folder: entries read back whole or not at all, whatever other writers do at the
// same time and whatever happened to an entry on the disk.
#include "engine/files/filecache.h"

#include "support/filechecks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Both keys are 64 hex digits. Of the two only key_a is put into a cache; key_b stands for an
// entry that is missing.
const QByteArray key_a = QByteArrayLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QByteArray key_b = QByteArrayLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

// Each test gets a temporary folder of its own with the cache in a sub-folder, so sources and
// targets lie beside the cache and not among its entries.
class FileCacheTest : public ::testing::Test
{
protected:
    // Truncates, so a second call with the same name replaces the earlier content. The QFile
    // closes as it goes out of scope, which flushes the bytes before the caller uses the path.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    // Must stay declared after dir: members are built in the order of their declaration, and this
    // initializer reads the folder's path.
    FileCache cache{dir.filePath(QStringLiteral("cache"))};
};

TEST_F(FileCacheTest, ATakenFileIsAWholeCopyNotALinkIntoTheCache)
{
    cache.put(key_a, write(QStringLiteral("made.png"), "picture bytes"));
    const QString target = dir.filePath(QStringLiteral("out.png"));
    ASSERT_TRUE(cache.take(key_a, target));
    EXPECT_EQ(filechecks::read_file(target), QByteArray("picture bytes"));

    // stat follows symbolic links, so a symlink to the entry would show the entry's own inode. A
    // hard link would share the inode too and raise the link count to 2. A copy has one link and
    // another inode.
    struct stat taken {};
    struct stat entry {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &taken), 0);
    ASSERT_EQ(::stat(QFile::encodeName(cache.entry_path(key_a)).constData(), &entry), 0);
    EXPECT_EQ(taken.st_nlink, 1u);
    EXPECT_NE(taken.st_ino, entry.st_ino);
    // A miss returns false and leaves the target as the take before it made it, neither emptied
    // nor removed.
    EXPECT_FALSE(cache.take(key_b, target));
    EXPECT_EQ(filechecks::read_file(target), QByteArray("picture bytes"));
}

TEST_F(FileCacheTest, ADamagedEntryIsIgnoredRemovedAndReplacedByTheNextPut)
{
    struct Case {
        const char *name;
        // Gets all bytes of the entry file as put wrote them and returns what is to stand there
        // instead.
        std::function<QByteArray(QByteArray)> damage;
    };
    // The changed byte is the last but one, so the size stays right and only a check of the
    // content can notice it. The case without a header cuts after the first newline; were there no
    // newline, indexOf would give -1, mid(0) would return the entry unharmed and the take would
    // succeed.
    const Case cases[] = {
        {"cut short", [](QByteArray e) { return e.left(e.size() - 3); }},
        {"a byte changed", [](QByteArray e) { return e.replace(e.size() - 2, 1, "X"); }},
        {"longer", [](QByteArray e) { return e + "more"; }},
        {"no header", [](QByteArray e) { return e.mid(e.indexOf('\n') + 1); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
    };
    const QString source = write(QStringLiteral("made.pdf"), "%PDF-1.4 the file");
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    for (const Case &c : cases) {
        // Resets the target, which holds the good copy from the round before. A refused take that
        // wrote anything to it would then show.
        write(QStringLiteral("out.pdf"), "earlier");
        cache.put(key_a, source);
        const QString entry = cache.entry_path(key_a);
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = c.damage(file.readAll());
        // An open QFile cannot be opened again, so it is closed before it is reopened for writing.
        // The second close flushes the damage before take reads the entry.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();

        EXPECT_FALSE(cache.take(key_a, target)) << c.name;
        EXPECT_EQ(filechecks::read_file(target), QByteArray("earlier")) << c.name;
        // The refused take itself has to delete the entry. The put that follows then starts
        // without one and must store a whole entry again.
        EXPECT_FALSE(QFile::exists(entry)) << c.name;
        cache.put(key_a, source);
        EXPECT_TRUE(cache.take(key_a, target)) << c.name;
        EXPECT_EQ(filechecks::read_file(target), QByteArray("%PDF-1.4 the file")) << c.name;
    }
}

TEST_F(FileCacheTest, ReadersSeeOneWritersWholeEntryWhileManyWriteAtOnce)
{
    // Four writers put contents of their own under one key, over and over, while a reader takes it.
    std::vector<QString> sources;
    std::vector<QByteArray> contents;
    for (int w = 0; w < 4; ++w) {
        // The contents differ in both letter and length: 200000 times a, 201000 times b, and so on
        // up to 203000 times d. A mix of two writers or a partial entry therefore equals none of
        // the four.
        contents.push_back(QByteArray(200000 + w * 1000, static_cast<char>('a' + w)));
        sources.push_back(write(QStringLiteral("writer%1").arg(w), contents.back()));
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    // w is captured by value because the loop changes it while the threads run. The sources are
    // shared by reference and no longer change.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            // Each writer has its own FileCache on the same folder, as separate programs would, so
            // nothing held inside one object can keep the writers apart.
            FileCache own(cache.folder());
            for (int i = 0; i < 30; ++i)
                own.put(key_a, sources[static_cast<size_t>(w)]);
        });
    int taken = 0;
    int torn = 0;
    std::thread reader([&] {
        const QString target = dir.filePath(QStringLiteral("read"));
        // A miss is no error here, since the reader may run before the first put has finished; it
        // just tries again.
        while (!done) {
            if (!cache.take(key_a, target))
                continue;
            ++taken;
            const QByteArray got = filechecks::read_file(target);
            if (std::find(contents.begin(), contents.end(), got) == contents.end())
                ++torn;
        }
    });
    for (std::thread &writer : writers)
        writer.join();
    // Set only once all writers are joined, so the reader keeps taking during the whole time of
    // writing. The counters are plain ints and may be read only after the reader is joined too.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // Without a single successful take, a torn count of 0 would prove nothing.
    EXPECT_GT(taken, 0);
    // No writer's temporary file is left behind.
    EXPECT_EQ(QDir(QFileInfo(cache.entry_path(key_a)).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(key_a)});
}

TEST_F(FileCacheTest, TrimDropsTheLeastRecentlyUsedUntilUnderTheLimit)
{
    const QByteArray keys[] = {"1111", "2222", "3333", "4444"};
    // The entries are dated one hour ago and 60 seconds apart, from 1111 as the oldest to 4444.
    // All lie well in the past, so a use at the present moment is newer than each of them.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    int n = 0;
    for (const QByteArray &key : keys) {
        cache.put(key, write(QStringLiteral("f%1").arg(n), QByteArray(1000, 'x')));
        QFile entry(cache.entry_path(key));
        // setFileTime needs an open file, and ReadWrite opens it without truncating the entry.
        ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
        entry.setFileTime(start.addSecs(60 * n++), QFileDevice::FileModificationTime);
    }
    // The oldest, used now, is the newest.
    ASSERT_TRUE(cache.take("1111", dir.filePath(QStringLiteral("out"))));
    const qint64 entry_size = QFileInfo(cache.entry_path("1111")).size();

    // Four entries must shrink to the room of two. The take has made 1111 the newest, so 2222 and
    // 3333 go, and the result is the number removed.
    EXPECT_EQ(cache.trim(2 * entry_size), 2);
    EXPECT_TRUE(QFile::exists(cache.entry_path("1111")));
    EXPECT_FALSE(QFile::exists(cache.entry_path("2222")));
    EXPECT_FALSE(QFile::exists(cache.entry_path("3333")));
    EXPECT_TRUE(QFile::exists(cache.entry_path("4444")));
    // A total exactly at the limit is allowed, so a second trim removes nothing.
    EXPECT_EQ(cache.trim(2 * entry_size), 0);
}

TEST(FileCacheSize, TextGivesBytesWithBinaryMultiples)
{
    struct Case {
        const char *text;
        bool ok;
        qint64 bytes;
    };
    // The suffixes count in powers of 1024 and in either case: 64k is 64 * 1024 = 65536. Signs,
    // fractions, a bare suffix and a space before it are refused. The last case is a number too
    // large for qint64 once multiplied by 2^40.
    const Case cases[] = {
        {"1000", true, 1000},
        {"64k", true, 65536},
        {"500M", true, 500LL << 20},
        {"10G", true, 10LL << 30},
        {"2t", true, 2LL << 40},
        {"0", true, 0},
        {"", false, 0},
        {"-1G", false, 0},
        {"1.5G", false, 0},
        {"G", false, 0},
        {"10 GB", false, 0},
        {"99999999999T", false, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a success that stores nothing is noticed. After a
        // refusal the value is not looked at.
        qint64 bytes = -1;
        EXPECT_EQ(FileCache::size_from_text(QLatin1String(c.text), &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

}  // namespace
