// A staged file appears under its final name whole or not at all: every name the folder can hold
// is written, a failed write or rename leaves the old file as it was and no staging file behind,
// and an outside program can fill the staging file.
#include "engine/error.h"
#include "engine/files/stagedfile.h"

#include "support/filechecks.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// What a failed write may leave: only the files named, nothing hidden beside them.
QStringList folder_entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The message of the TesviraFileError that fn raises, or "" when it raises none.
template <typename Fn>
QString file_error(Fn fn)
{
    try {
        fn();
    } catch (const TesviraFileError &error) {
        return error.text();
    }
    return QString();
}

// Content that no compression or sparse storage makes smaller.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 2463534242u;
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

TEST(StagedFile, EveryNameTheFolderHoldsIsWritten)
{
    QTemporaryDir dir;
    const long limit = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_EQ(limit, 255) << "the cases are sized for a folder that holds names of 255 bytes";

    struct Case {
        const char *what;
        QString name;
        bool fits;
    };
    const Case cases[] = {
        {"ID of 250 characters with .png (254 bytes)", QString(250, QLatin1Char('i')) + QStringLiteral(".png"), true},
        {"ID of 251 characters with .png (255 bytes)", QString(251, QLatin1Char('i')) + QStringLiteral(".png"), true},
        {"255 bytes without an extension", QString(255, QLatin1Char('n')), true},
        {"255 bytes, all extension", QStringLiteral("a.") + QString(253, QLatin1Char('e')), true},
        {"255 bytes, mostly two-byte characters", QString(126, QChar(0x00e9)) + QStringLiteral(".pn"), true},
        {"a dot name of 255 bytes", QLatin1Char('.') + QString(254, QLatin1Char('d')), true},
        {"ID of 252 characters with .png (256 bytes)", QString(252, QLatin1Char('i')) + QStringLiteral(".png"), false},
        {"128 two-byte characters (256 bytes)", QString(128, QChar(0x00e9)), false},
    };
    for (const Case &c : cases) {
        const QString target = dir.filePath(c.name);
        const QByteArray content = QByteArray("content of ") + c.what;
        const QString error = file_error([&] {
            StagedFile file(target);
            file.write(content.left(11));
            file.write(content.mid(11));
            file.commit();
        });
        if (c.fits) {
            EXPECT_EQ(error, QString()) << c.what;
            EXPECT_EQ(filechecks::read_file(target), content) << c.what;
            EXPECT_TRUE(QFile::remove(target)) << c.what;
        } else {
            EXPECT_EQ(error, QStringLiteral("Cannot write %1: File name too long").arg(target)) << c.what;
        }
        EXPECT_EQ(folder_entries(dir.path()), QStringList()) << c.what;
    }
}

TEST(StagedFile, ReplacesTheOldFileOnlyAtCommit)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("icon1.svg"));
    ASSERT_TRUE(write_file(target, "old"));
    {
        StagedFile file(target);
        file.write("new");
        // Until the commit, the old file is what a reader finds; the new content waits beside it.
        EXPECT_EQ(filechecks::read_file(target), QByteArray("old"));
        EXPECT_EQ(filechecks::read_file(file.path()), QByteArray("new"));
        EXPECT_EQ(QFileInfo(file.path()).absolutePath(), QFileInfo(target).absolutePath());
    }
    EXPECT_EQ(filechecks::read_file(target), QByteArray("old")) << "not committed: nothing replaced";
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"icon1.svg"});

    {
        StagedFile file(target);
        file.write("new");
        file.commit();
    }
    EXPECT_EQ(filechecks::read_file(target), QByteArray("new"));
    EXPECT_EQ(QFileInfo(target).permissions(), filechecks::usual_permissions(dir.path()));
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"icon1.svg"});

    // A rename that cannot happen (a folder stands at the target) keeps what is there.
    const QString folder_target = dir.filePath(QStringLiteral("PNG"));
    ASSERT_TRUE(QDir().mkpath(folder_target + QStringLiteral("/inside")));
    const QString error = file_error([&] {
        StagedFile file(folder_target);
        file.write("png");
        file.commit();
    });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write %1: ").arg(folder_target))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder_target + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(folder_entries(dir.path()), (QStringList{"PNG", "icon1.svg"}));

    EXPECT_TRUE(
        file_error([&] {
            StagedFile(dir.filePath(QStringLiteral("no-folder/x.png")));
        }).startsWith(QStringLiteral("Cannot write %1: ").arg(dir.filePath(QStringLiteral("no-folder/x.png")))));
}

TEST(StagedFile, AFullDiskLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, 64);
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";

    const QString target = disk + QStringLiteral("/icon1.png");
    const QByteArray old = noise(20000);
    ASSERT_TRUE(write_file(target, old));
    struct Case {
        const char *what;
        int chunks;  // the new content, 60 000 bytes, in this many writes
    };
    for (const Case &c : {Case{"one large write", 1}, Case{"many small writes", 600}}) {
        const QByteArray content = noise(60000);
        const QString error = file_error([&] {
            StagedFile file(target);
            const int step = content.size() / c.chunks;
            for (int at = 0; at < content.size(); at += step)
                file.write(content.mid(at, step));
            file.commit();
        });
        EXPECT_EQ(error, QStringLiteral("Cannot write %1: No space left on device").arg(target)) << c.what;
        EXPECT_EQ(filechecks::read_file(target), old) << c.what;
        EXPECT_EQ(folder_entries(disk), QStringList{"icon1.png"}) << c.what;
    }
}

TEST(StagedFile, AFileSizeLimitLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("icon1.eps"));
    ASSERT_TRUE(write_file(target, "old EPS"));

    // The limit holds for a child alone, so that the test program itself keeps writing freely. The
    // child reports the error text through a pipe.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const QByteArray error = file_error([&] {
                                     StagedFile file(target);
                                     file.write(noise(10000));
                                     file.commit();
                                 }).toUtf8();
        const bool written = ::write(pipe_ends[1], error.constData(), static_cast<size_t>(error.size()))
                             == error.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    QByteArray reported;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, static_cast<int>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(QString::fromUtf8(reported), QStringLiteral("Cannot write %1: File too large").arg(target));
    EXPECT_EQ(filechecks::read_file(target), QByteArray("old EPS"));
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"icon1.eps"});
}

TEST(StagedFile, AnOutsideProgramFillsTheStagingFile)
{
    // Inkscape writes the staging file it is handed; the object's ID is 250 characters long, so the
    // final names are 254 bytes, one short of the limit.
    QTemporaryDir dir;
    const QString id = QStringLiteral("badge-") + QString(244, QLatin1Char('x'));
    const QString drawing = dir.filePath(QStringLiteral("long-id.svg"));
    QByteArray svg = filechecks::read_file(QStringLiteral(TESVIRA_FIXTURES_DIR "/outputs/badge.svg"));
    svg.replace("id=\"badge\"", "id=\"" + id.toUtf8() + "\"");
    ASSERT_TRUE(write_file(drawing, svg));

    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    struct Case {
        QString type;
        QByteArray starts_with;
    };
    const Case cases[] = {{"png", "\x89PNG"}, {"eps", "%!PS-Adobe-3.0 EPSF-3.0"}};
    for (const Case &c : cases) {
        const QString target = dir.filePath(QStringLiteral("out/") + id + QLatin1Char('.') + c.type);
        ASSERT_EQ(QFile::encodeName(QFileInfo(target).fileName()).size(), 254);
        StagedFile file(target);
        // The program sees the extension it writes.
        EXPECT_TRUE(file.path().endsWith(QLatin1Char('.') + c.type)) << file.path().toStdString();
        const filechecks::ToolRun inkscape = filechecks::run(
            QStringLiteral("inkscape"),
            {QStringLiteral("--export-id=") + id, QStringLiteral("--export-id-only"),
             QStringLiteral("--export-type=") + c.type, QStringLiteral("--export-filename=") + file.path(), drawing});
        ASSERT_EQ(inkscape.exit_code, 0) << c.type.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << "the final name appears only at the commit";
        file.commit();
        EXPECT_TRUE(filechecks::read_file(target).startsWith(c.starts_with)) << c.type.toStdString();
    }
    EXPECT_EQ(filechecks::identify(dir.filePath(QStringLiteral("out/") + id + QStringLiteral(".png")), "%wx%h"),
              "60x44");
    EXPECT_EQ(folder_entries(dir.filePath(QStringLiteral("out"))),
              (QStringList{id + QStringLiteral(".eps"), id + QStringLiteral(".png")}));
}

}  // namespace
