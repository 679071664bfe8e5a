// Archives are read back by unzip (an independent reader) and by libzip.
#include "engine/error.h"
#include "engine/files/ziparchive.h"

#include "support/filechecks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Tests of ZipArchive, each in a temporary folder of its own. Source files are written there,
// queued with add_file under the name they get inside the archive, and turned into a zip by
// commit. The result is then compared with what was put in, through the filechecks helpers, the
// unzip tool and libzip. The failure cases check the exception as well as what is on disk
// afterwards.
QStringList unzip_names(const QString &archive_path)
{
    // The option -Z1 makes unzip print bare member names, one a line, in archive order, so callers
    // can compare order as well as names. Skipping empty parts drops the piece after the last
    // newline.
    const filechecks::ToolRun listed = filechecks::run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive_path});
    return QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ZipTest : public ::testing::Test
{
protected:
    // Makes the missing folders first, so relative may be nested, as in "PNG/icon1.png". The local
    // QFile closes on return, so the content is on disk before the path is used.
    QString write(const QString &relative, const QByteArray &content) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(content);
        return path;
    }

    // googletest builds a new fixture for each test, so no test sees another's files, and the
    // folder goes with the fixture.
    QTemporaryDir dir;
};

TEST_F(ZipTest, MembersKeepTheirNamesAndContent)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> members;  // name, content
    };
    const Case cases[] = {
        {"one member", {{"icon1.png", "PNG data"}}},
        {"one bare name, the later files under their folders",
         {{"icon1.png", "first"},
          {"icon1.svg", "<svg/>"},
          {"PNG/icon1.png", "second"},
          {"mine/deep/icon1.png", "third"}}},
        {"non-ASCII names", {{"ícone.png", "a"}, {"PNG/ícone.png", "bb"}, {"ícone-CMYK.jpg", "ccc"}}},
        {"one-letter name", {{"x", "1"}, {"y/x", "2"}}},
    };
    // Counts members across all cases, not within one, so each source gets its own src folder.
    // After the first case it is 1, after the second 5, which also keeps the unpacked folders
    // apart.
    int n = 0;
    for (const Case &c : cases) {
        // Every case uses the same path, so from the second on, commit also has to replace an
        // existing archive.
        const QString archive_path = dir.filePath(QStringLiteral("out.zip"));
        ZipArchive archive(archive_path);
        for (const auto &member : c.members)
            archive.add_file(write(QStringLiteral("src%1/%2").arg(n++).arg(member.first), member.second), member.first);
        archive.commit();

        const QList<filechecks::ZipMember> members = filechecks::zip_members(archive_path);
        // Stops here on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(members.size(), c.members.size()) << c.name;
        QStringList names;
        // A map, because unpacked files are compared by path and content; member order is checked
        // through names instead.
        QMap<QString, QByteArray> expected_files;
        for (int i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].name, c.members[i].first) << c.name;
            EXPECT_EQ(members[i].content, c.members[i].second) << c.name;
            EXPECT_TRUE(members[i].deflated) << c.name;
            names << c.members[i].first;
            expected_files.insert(c.members[i].first, c.members[i].second);
        }
        EXPECT_EQ(unzip_names(archive_path), names) << c.name;
        EXPECT_TRUE(filechecks::unzip_tests_ok(archive_path)) << c.name;
        // Unpacked, every member is a file of its own: nothing overwrites anything.
        EXPECT_EQ(filechecks::unzip_files(archive_path, dir.filePath(QStringLiteral("unpacked%1").arg(n))),
                  expected_files)
            << c.name;
    }
    // Nothing but the archive and the sources is left in the folder, and the archive is an
    // ordinary new file, not one only its owner may read.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zip"});
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out.zip"))).permissions(),
              filechecks::usual_permissions(dir.path()));
}

// Another machine: other file times and permissions, another time zone, the same archive.
TEST_F(ZipTest, TheSameMembersGiveTheSameBytesWhateverTheirTimesPermissionsAndTimeZone)
{
    struct Machine {
        const char *zone;
        qint64 modified;
        QFileDevice::Permissions permissions;
    };
    const Machine machines[] = {
        {"UTC", 1600000000, QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {"Pacific/Auckland", 1700000123,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
             | QFileDevice::ExeOwner},
    };
    // TZ belongs to the whole process, so the old value is kept to be put back for later tests.
    const QByteArray zone_before = qgetenv("TZ");
    QList<QByteArray> archives;
    int n = 0;
    for (const Machine &machine : machines) {
        qputenv("TZ", machine.zone);
        // Makes the C library take up the new TZ before the archive is built.
        tzset();
        const QString archive_path = dir.filePath(QStringLiteral("machine%1.zip").arg(n));
        ZipArchive archive(archive_path);
        for (const char *name : {"icon1.png", "PNG/icon1.png"}) {
            const QString source = write(QStringLiteral("m%1/%2").arg(n).arg(QLatin1String(name)), name);
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Set after write has closed the file, as writing the content later would move the
            // time again.
            file.setFileTime(QDateTime::fromSecsSinceEpoch(machine.modified), QFileDevice::FileModificationTime);
            file.setPermissions(machine.permissions);
            archive.add_file(source, QLatin1String(name));
        }
        archive.commit();
        archives << filechecks::read_file(archive_path);
        ++n;
    }
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // rather than set to "".
    if (zone_before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone_before);
    tzset();
    EXPECT_EQ(archives[0], archives[1]);
    EXPECT_TRUE(filechecks::unzip_tests_ok(dir.filePath(QStringLiteral("machine0.zip"))));
}

TEST_F(ZipTest, ANameTwiceIsRefused)
{
    const QString archive_path = dir.filePath(QStringLiteral("icon1.zip"));
    ZipArchive archive(archive_path);
    archive.add_file(write(QStringLiteral("a/icon1.png"), "a"), QStringLiteral("icon1.png"));
    try {
        archive.add_file(write(QStringLiteral("b/icon1.png"), "b"), QStringLiteral("icon1.png"));
        ADD_FAILURE() << "a second member named icon1.png was taken";
    } catch (const TesviraFileError &error) {
        // The message must name the archive and both sources, the earlier one first.
        EXPECT_EQ(error.text(), QStringLiteral("Cannot write %1: two members would be named icon1.png (%2 and %3)")
                                    .arg(archive_path, dir.filePath(QStringLiteral("a/icon1.png")),
                                         dir.filePath(QStringLiteral("b/icon1.png"))));
    }
    // Adding members alone must create nothing at the archive's path; commit was never reached.
    EXPECT_FALSE(QFileInfo::exists(archive_path));
}

TEST_F(ZipTest, EmptyArchiveIsStillWrittenAndReplacesTheOldOne)
{
    const QString archive_path = write(QStringLiteral("my.icon.zip"), "old content, not a zip");
    ZipArchive(archive_path).commit();
    // A zip without members is just its end of central directory record, 22 bytes when it has no
    // comment.
    EXPECT_EQ(QFileInfo(archive_path).size(), 22);
    EXPECT_EQ(QFileInfo(archive_path).permissions(), filechecks::usual_permissions(dir.path()));
    EXPECT_TRUE(filechecks::zip_members(archive_path).isEmpty());
    int error = 0;
    // ZIP_CHECKCONS adds stricter consistency checks, so libzip must accept the empty archive
    // under those too.
    zip_t *archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (archive)
        zip_discard(archive);
}

TEST_F(ZipTest, AFailedArchiveLeavesTheOldFileAlone)
{
    const QString archive_path = write(QStringLiteral("icon1.zip"), "earlier archive");
    ZipArchive archive(archive_path);
    archive.add_file(write(QStringLiteral("icon1.png"), "png"), QStringLiteral("icon1.png"));
    // The missing source has to be accepted here: an exception from add_file would end the test
    // before the commit that is expected to throw.
    archive.add_file(dir.filePath(QStringLiteral("gone.svg")), QStringLiteral("icon1.svg"));
    EXPECT_THROW(archive.commit(), TesviraFileError);
    EXPECT_EQ(filechecks::read_file(archive_path), QByteArray("earlier archive"));
    // Hidden files are listed too, so a leftover temporary file would show up, even one with a
    // leading dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"icon1.png", "icon1.zip"}));

    EXPECT_THROW(ZipArchive(dir.filePath(QStringLiteral("no-folder/x.zip"))).commit(), TesviraFileError);
}

}  // namespace
