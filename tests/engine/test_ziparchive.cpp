// Archives are read back by unzip (an independent reader) and by libzip; the search for an
// object's files is checked against Qt's own unsorted folder listing.
#include "engine/error.h"
#include "engine/objectfiles.h"
#include "engine/ziparchive.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

namespace {

struct Member {
    QString name;
    QByteArray content;
    bool deflated = false;
};

// Members in archive order, as libzip reads them.
QList<Member> read_members(const QString &archive_path)
{
    QList<Member> members;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    // An archive that cannot be opened gives the same empty list as one without members, so a test
    // for an empty archive has to open it separately too.
    if (!archive)
        return members;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        Member member;
        // With the strict flag libzip goes by the entry's own encoding mark: a name not marked as
        // UTF-8 is read as code page 437. "ícone.png" therefore only comes back intact if it was
        // marked when written.
        member.name = QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT));
        member.deflated = stat.comp_method == ZIP_CM_DEFLATE;
        // stat.size is the unpacked size. The buffer needs that length first, because zip_fread
        // writes straight into it.
        member.content.resize(static_cast<int>(stat.size));
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            zip_fread(file, member.content.data(), stat.size);
            zip_fclose(file);
        }
        members << member;
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return members;
}

QStringList unzip_names(const QString &archive_path)
{
    // -Z1 prints one bare name per line in archive order, repeated names included, so the result
    // can be compared with the list of members directly.
    const filechecks::ToolRun listed = filechecks::run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive_path});
    return QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool unzip_tests_ok(const QString &archive_path)
{
    // -t unpacks each member in memory and checks its checksum; the exit code is 0 only when no
    // error or warning came up.
    return filechecks::run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive_path}).exit_code == 0;
}

class ZipTest : public ::testing::Test
{
protected:
    QString write(const QString &relative, const QByteArray &content) const
    {
        const QString path = dir.filePath(relative);
        // The relative path may contain folders, such as "src0/icon1.png", which have to exist
        // before the file can be opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in
        // a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(content);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ZipTest, RepeatedNamesAllGoIn)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> members;  // name, content
    };
    const Case cases[] = {
        {"one member", {{"icon1.png", "PNG data"}}},
        {"same name from two folders", {{"icon1.png", "first"}, {"icon1.svg", "<svg/>"}, {"icon1.png", "second"}}},
        {"three times, non-ASCII name", {{"ícone.png", "a"}, {"ícone.png", "bb"}, {"ícone.png", "ccc"}}},
        {"one-letter name", {{"x", "1"}, {"x", "2"}}},
    };
    for (const Case &c : cases) {
        // The same path serves every case, so from the second case on the commit also has to
        // replace an existing archive.
        const QString archive_path = dir.filePath(QStringLiteral("out.zip"));
        ZipArchive archive(archive_path);
        int n = 0;
        // Each source goes into its own numbered folder: the two icon1.png of the second case come
        // from src0 and src2. Their names would clash on disk, but in the archive both are called
        // icon1.png.
        for (const auto &member : c.members)
            archive.add_file(write(QStringLiteral("src%1/%2").arg(n++).arg(member.first), member.second), member.first);
        archive.commit();

        const QList<Member> members = read_members(archive_path);
        // The loop below uses one index for both lists, so the sizes have to agree before it
        // starts.
        ASSERT_EQ(members.size(), c.members.size()) << c.name;
        QStringList names;
        for (int i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].name, c.members[i].first) << c.name;
            EXPECT_EQ(members[i].content, c.members[i].second) << c.name;
            // Even a member of a single byte is stored deflated, although that saves nothing.
            EXPECT_TRUE(members[i].deflated) << c.name;
            names << c.members[i].first;
        }
        EXPECT_EQ(unzip_names(archive_path), names) << c.name;
        EXPECT_TRUE(unzip_tests_ok(archive_path)) << c.name;
    }
    // Nothing but the archive and the sources is left in the folder, and the archive is an
    // ordinary new file, not one only its owner may read.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zip"});
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out.zip"))).permissions(), filechecks::usual_permissions(dir.path()));
}

TEST_F(ZipTest, EmptyArchiveIsStillWrittenAndReplacesTheOldOne)
{
    const QString archive_path = write(QStringLiteral("my.icon.zip"), "old content, not a zip");
    ZipArchive(archive_path).commit();
    // A zip without members consists of its end record alone, which is 22 bytes without a comment.
    // The old text happens to be 22 bytes long as well, so it is the opening with ZIP_CHECKCONS
    // below that tells the new archive from it.
    EXPECT_EQ(QFileInfo(archive_path).size(), 22);
    EXPECT_EQ(QFileInfo(archive_path).permissions(), filechecks::usual_permissions(dir.path()));
    EXPECT_TRUE(read_members(archive_path).isEmpty());
    int error = 0;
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
    // Adding a file that does not exist must not throw yet; the error is expected from commit(),
    // and a throw here would end the test.
    archive.add_file(dir.filePath(QStringLiteral("gone.svg")), QStringLiteral("icon1.svg"));
    EXPECT_THROW(archive.commit(), TesviraFileError);
    EXPECT_EQ(filechecks::read_file(archive_path), QByteArray("earlier archive"));
    // The hidden files are listed too, so a temporary archive left behind by the failed commit
    // would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"icon1.png", "icon1.zip"}));

    EXPECT_THROW(ZipArchive(dir.filePath(QStringLiteral("no-folder/x.zip"))).commit(), TesviraFileError);
}

// Qt's unsorted listing: a folder's files first, then its sub-folders, each in listing order.
void expected_walk(const QString &folder, const QString &stem, QStringList &paths)
{
    // Unsorted, because the order of the files found is compared as well, and it should be that of
    // the plain listing.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    // The stem ends at the first dot, so "icon1.tar.gz" belongs to icon1 while ".icon1" has an
    // empty stem. A name with ".zip" anywhere in it is left out, even "icon1.zip.png".
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && entry.fileName().section(QLatin1Char('.'), 0, 0) == stem
            && !entry.fileName().contains(QLatin1String(".zip")))
            paths << entry.filePath();
    // A second loop, so that all files of a folder come before those of its sub-folders. Links to
    // folders are skipped: mine/loop points back at the root, and following it would never come to
    // an end.
    for (const QFileInfo &entry : entries)
        if (entry.isDir() && !entry.isSymLink())
            expected_walk(entry.filePath(), stem, paths);
}

TEST_F(ZipTest, FindsAnObjectsFilesByExactStemInWalkOrder)
{
    // Near misses stand among the matches: a longer number, a suffix before the dot, a capital
    // letter, a leading dot and names with ".zip".
    const QStringList files{
        "icon1.png", "PNG/icon1.png", "PNG/icon10.png", "PNG/icon2.png", "SVG/icon1.svg", "WEBP/icon1.webp",
        "JPG-CMYK/icon1-CMYK.jpg", "ZIP/icon1.zip", "ZIP/icon10.zip", "mine/icon1.zip.png", "mine/deep/er/icon1.txt",
        "mine/deep/icon1", "mine/deep/icon1.tar.gz", "mine/Icon1.png", "mine/.icon1", "BOOKLET/icon-booklet.pdf",
        "mine/a/icon1.pdf", "mine/b/icon1.pdf", "mine/c/icon1.pdf",
    };
    for (const QString &file : files)
        write(QStringLiteral("out/") + file, file.toUtf8());
    const QString root = dir.filePath(QStringLiteral("out"));
    // A link to a folder is not followed (it could loop back); a link to a file counts.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/mine/loop")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/SVG/icon1.svg"), root + QStringLiteral("/mine/icon1.link.svg")));

    // One search serves several stems and returns the files grouped by stem.
    const auto found = objectfiles::find_by_stem(root, {QStringLiteral("icon1"), QStringLiteral("icon10"),
                                                        QStringLiteral("my.icon"), QStringLiteral("icon-booklet")});
    for (const QString &stem : {QStringLiteral("icon1"), QStringLiteral("icon10"), QStringLiteral("icon-booklet")}) {
        QStringList expected;
        expected_walk(root, stem, expected);
        QStringList paths;
        QStringList names;
        for (const objectfiles::Found &file : found.value(stem)) {
            paths << file.path;
            names << file.name;
            EXPECT_EQ(file.name, QFileInfo(file.path).fileName());
        }
        EXPECT_EQ(paths, expected) << stem.toStdString();
        if (stem == QLatin1String("icon1")) {
            // The membership the rule gives, whatever the listing order.
            QStringList sorted = names;
            // The order of the listing depends on the file system, so the fixed list of eleven
            // names can only be compared after sorting.
            sorted.sort();
            EXPECT_EQ(sorted, (QStringList{"icon1", "icon1.link.svg", "icon1.pdf", "icon1.pdf", "icon1.pdf",
                                           "icon1.png", "icon1.png", "icon1.svg", "icon1.tar.gz", "icon1.txt",
                                           "icon1.webp"}));
            EXPECT_EQ(paths.first(), root + QStringLiteral("/icon1.png")) << "the output folder's own files come first";
        }
    }
    // PNG/icon10.png is the one match, as ZIP/icon10.zip is left out.
    EXPECT_EQ(found.value(QStringLiteral("icon10")).size(), 1);
    EXPECT_TRUE(found.value(QStringLiteral("my.icon")).isEmpty());

    // A folder that is not there is an error and must not look like a search without matches.
    EXPECT_THROW(objectfiles::find_by_stem(dir.filePath(QStringLiteral("missing")), {QStringLiteral("icon1")}),
                 TesviraFileError);
}

TEST(ObjectFiles, Stems)
{
    struct Case {
        const char *text;
        QString file_stem;
        QString name_stem;
    };
    // file_stem turns slashes into underscores and keeps the dots, while name_stem cuts at the
    // first dot and keeps the slashes. An id with a dot therefore never equals the stem of a file
    // name: a file of "my.icon" has the stem "my", which is why the search above finds nothing for
    // that id.
    const Case cases[] = {
        {"icon1", "icon1", "icon1"},
        {"a/b", "a_b", "a/b"},
        {"my.icon", "my.icon", "my"},
        {"icon1-CMYK.jpg", "icon1-CMYK.jpg", "icon1-CMYK"},
        {".hidden", ".hidden", ""},
        {"//x//", "__x__", "//x//"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(objectfiles::file_stem(QString::fromUtf8(c.text)), c.file_stem) << c.text;
        EXPECT_EQ(objectfiles::name_stem(QString::fromUtf8(c.text)), c.name_stem) << c.text;
    }
}

}  // namespace
