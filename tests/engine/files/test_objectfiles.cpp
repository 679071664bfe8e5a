// An object's files: their names, the search for them, and the archives made of them. The search is
// checked against Qt's own unsorted folder listing; archives are read back by unzip (an independent
// reader) and by libzip.
#include "engine/error.h"
#include "engine/files/objectfiles.h"

#include "support/filechecks.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lists hidden entries too, so a temporary file with a leading dot that was left behind makes a
// comparison with this list fail.
QStringList hidden_and_all(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class ObjectFiles : public ::testing::Test
{
protected:
    // QFile does not create missing folders, so the parents of the relative path are made first.
    // Tests can then lay out a whole tree by paths alone.
    QString write(const QString &relative, const QByteArray &content) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(content);
        return path;
    }

    QTemporaryDir dir;
};

// A folder's files first, then its sub-folders, each in the order of their names; of the files,
// those whose paths under root are in wanted.
void expected_walk(const QString &root, const QString &folder, const QSet<QString> &wanted, QStringList &paths)
{
    // Sorted by name once, then gone through twice, so that all files of a folder come before
    // anything from its sub-folders.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // isFile follows links, so a link to a file counts as a file here.
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && wanted.contains(QDir(root).relativeFilePath(entry.filePath())))
            paths << entry.filePath();
    // isDir follows links as well. Without the isSymLink check, the link back to the root that a
    // test creates would make this recursion go round in circles.
    for (const QFileInfo &entry : entries)
        if (entry.isDir() && !entry.isSymLink())
            expected_walk(root, entry.filePath(), wanted, paths);
}

TEST_F(ObjectFiles, MembershipByExactObjectName)
{
    struct Case {
        const char *file_name;
        const char *stem;
        bool belongs;
    };
    // The stem is compared exactly, with its case, against the name before the last dot, or that
    // name less one -CMYK. So icon1-CMYK.jpg belongs to both icon1 and icon1-CMYK, but
    // icon1-CMYK-CMYK.eps loses only one suffix and is not icon1's. A leading dot is part of the
    // name. Archives have no owner, and names with .zip further inside are refused as well:
    // icon1.zipped.png does not even belong to icon1.zipped.
    const Case cases[] = {
        {"my.icon.png", "my.icon", true},
        {"my.icon.png", "my", false},
        {"my.png", "my", true},
        {"my.png", "my.icon", false},
        {"my.icon-CMYK.pdf", "my.icon", true},
        {"icon1-CMYK.jpg", "icon1", true},
        {"icon1-CMYK.jpg", "icon1-CMYK", true},
        {"icon1-CMYK-CMYK.eps", "icon1-CMYK", true},
        {"icon1-CMYK-CMYK.eps", "icon1", false},
        {"icon1-cmyk.jpg", "icon1", false},
        {"icon1", "icon1", true},
        {"icon1.png", "icon1", true},
        {"icon10.png", "icon1", false},
        {"Icon1.png", "icon1", false},
        {"icon1.tar.gz", "icon1", false},
        {"icon1.notes.txt", "icon1", false},
        {"icon1.zip", "icon1", false},
        {"icon1.zip.png", "icon1", false},
        {"icon1.zipped.png", "icon1.zipped", false},
        {"icon1-CMYK.zip", "icon1", false},
        {".icon1", "icon1", false},
        {".icon1", ".icon1", true},
        {".tsvq3k8zf.png", "", false},
        {"-CMYK.png", "-CMYK", true},
        {"-CMYK.png", "", false},
        {"ícone.png", "ícone", true},
    };
    // owner_stems gives all stems a file belongs to, so each case asks for one of them and leaves
    // the others open. The names are read as UTF-8 because of the accented one.
    for (const Case &c : cases)
        EXPECT_EQ(objectfiles::owner_stems(QString::fromUtf8(c.file_name)).contains(QString::fromUtf8(c.stem)),
                  c.belongs)
            << c.file_name << " in " << c.stem;
}

TEST_F(ObjectFiles, FindsAnObjectsFilesByExactNameInWalkOrder)
{
    // The tree mixes real matches with near misses: a longer number, another case, an extra dot, a
    // leading dot, archives. Bare names that occur in several folders are there to test how
    // members are named.
    const QStringList files{
        "icon1.png",
        "PNG/icon1.png",
        "PNG/icon10.png",
        "PNG/icon2.png",
        "SVG/icon1.svg",
        "WEBP/icon1.webp",
        "JPG-CMYK/icon1-CMYK.jpg",
        "PDF-CMYK/icon1-CMYK.pdf",
        "EPS-CMYK/icon1-CMYK.eps",
        "ZIP/icon1.zip",
        "ZIP/icon10.zip",
        "mine/icon1.zip.png",
        "mine/deep/er/icon1.txt",
        "mine/deep/icon1",
        "mine/deep/icon1.tar.gz",
        "mine/Icon1.png",
        "mine/.icon1",
        "mine/icon1.notes.txt",
        "mine/icon1-CMYK-CMYK.png",
        "BOOKLET/icon-booklet.pdf",
        "mine/a/icon1.pdf",
        "mine/b/icon1.pdf",
        "mine/c/icon1.pdf",
        "PNG/my.icon.png",
        "PDF/my.icon.pdf",
        "PNG/my.png",
        "JPG-CMYK/my.icon-CMYK.jpg",
    };
    for (const QString &file : files)
        write(QStringLiteral("out/") + file, file.toUtf8());
    const QString root = dir.filePath(QStringLiteral("out"));
    // A link to a folder is not followed (it could loop back); a link to a file counts.
    QDir().mkpath(root + QStringLiteral("/mine/links"));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/mine/loop")));
    // Gives icon1 a second file named icon1.svg, reached only through the link.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/SVG/icon1.svg"), root + QStringLiteral("/mine/links/icon1.svg")));

    // Files that stand in no set, such as mine/icon1.tar.gz or ZIP/icon1.zip, must not be found
    // for any of these stems. The last stem looks like a file name and owns nothing: PNG/icon2.png
    // belongs to icon2.
    const QHash<QString, QSet<QString>> membership{
        {"icon1",
         {"icon1.png", "PNG/icon1.png", "SVG/icon1.svg", "WEBP/icon1.webp", "JPG-CMYK/icon1-CMYK.jpg",
          "PDF-CMYK/icon1-CMYK.pdf", "EPS-CMYK/icon1-CMYK.eps", "mine/deep/icon1", "mine/deep/er/icon1.txt",
          "mine/a/icon1.pdf", "mine/b/icon1.pdf", "mine/c/icon1.pdf", "mine/links/icon1.svg"}},
        {"icon1-CMYK",
         {"JPG-CMYK/icon1-CMYK.jpg", "PDF-CMYK/icon1-CMYK.pdf", "EPS-CMYK/icon1-CMYK.eps", "mine/icon1-CMYK-CMYK.png"}},
        {"icon10", {"PNG/icon10.png"}},
        {"my.icon", {"PNG/my.icon.png", "PDF/my.icon.pdf", "JPG-CMYK/my.icon-CMYK.jpg"}},
        {"my", {"PNG/my.png"}},
        {"icon-booklet", {"BOOKLET/icon-booklet.pdf"}},
        {"icon2.png", {}},
    };
    // All stems are asked for in one call, so a file with two owners, such as
    // JPG-CMYK/icon1-CMYK.jpg, has to turn up under both.
    QSet<QString> stems;
    for (auto it = membership.cbegin(); it != membership.cend(); ++it)
        stems.insert(it.key());
    const auto found = objectfiles::find_by_stem(root, stems);

    for (auto it = membership.cbegin(); it != membership.cend(); ++it) {
        const std::string stem = it.key().toStdString();
        QStringList expected_paths;
        expected_walk(root, root, it.value(), expected_paths);
        // The first file of a bare name keeps it; a later one is named by its place under root.
        QStringList expected_members;
        QSet<QString> bare_names;
        // For icon1 the walk meets mine/a/icon1.pdf first, which becomes icon1.pdf. The ones in
        // mine/b and mine/c then become mine/b/icon1.pdf and mine/c/icon1.pdf. The names therefore
        // depend on the walk order, which is why the order itself is tested.
        for (const QString &path : expected_paths) {
            const QString name = QFileInfo(path).fileName();
            expected_members << (bare_names.contains(name) ? QDir(root).relativeFilePath(path) : name);
            bare_names.insert(name);
        }
        QStringList paths;
        QStringList members;
        // value gives an empty list for a stem that is not in the result, so a stem without files
        // needs no special case.
        for (const objectfiles::Found &file : found.value(it.key())) {
            paths << file.path;
            members << file.member;
            EXPECT_EQ(file.name, QFileInfo(file.path).fileName()) << stem;
        }
        EXPECT_EQ(paths, expected_paths) << stem;
        EXPECT_EQ(members, expected_members) << stem;
        // Member names must be unique within one archive, or unpacking would write one file over
        // another.
        EXPECT_EQ(QSet<QString>(members.cbegin(), members.cend()).size(), members.size()) << stem;
    }
    // Three files named icon1.pdf, two named icon1.svg and two named icon1.png: two, one and one
    // of them under their folders.
    int under_folders = 0;
    for (const objectfiles::Found &file : found.value(QStringLiteral("icon1")))
        under_folders += file.member.contains(QLatin1Char('/'));
    EXPECT_EQ(under_folders, 2 + 1 + 1);
    EXPECT_EQ(found.value(QStringLiteral("icon1")).first().path, root + QStringLiteral("/icon1.png"))
        << "the output folder's own files come first";

    // A root that does not exist is an error and not an empty result, so a wrong path cannot pass
    // for an object without files.
    EXPECT_THROW(objectfiles::find_by_stem(dir.filePath(QStringLiteral("missing")), {QStringLiteral("icon1")}),
                 TesviraFileError);
}

TEST_F(ObjectFiles, EveryArchiveIsWrittenThatCanBe)
{
    const QStringList files{
        "PNG/icon1.png",
        "mine/icon1.png",
        "SVG/icon1.svg",
        "JPG-CMYK/icon1-CMYK.jpg",
        "PDF-CMYK/icon1-CMYK.pdf",
        "EPS-CMYK/icon1-CMYK.eps",
        "PNG/my.icon.png",
        "PDF/my.icon.pdf",
        "PNG/my.png",
        "icon1.zip.png",
        "mine/my.zip",
        "PNG/x.png",
        "JPG-CMYK/x-CMYK.jpg",
        "blocked.png",
    };
    // Each file contains its own path under the output folder. After unpacking, the content alone
    // tells which source a member came from, whatever the member is called.
    for (const QString &file : files)
        write(QStringLiteral("out/") + file, file.toUtf8());
    const QString root = dir.filePath(QStringLiteral("out"));
    const QString zipdir = root + QStringLiteral("/ZIP");
    // Not a zip at all, so the later checks on icon1.zip pass only if it was really replaced.
    write(QStringLiteral("out/ZIP/icon1.zip"), "earlier archive");
    // Where one archive goes stands a folder that is not empty: its rename must fail.
    write(QStringLiteral("out/ZIP/blocked.zip/keep"), "keep");
    // A stem of 252 characters makes an archive name of 256 bytes, one more than the folder holds.
    const QString too_long(252, QLatin1Char('L'));

    // icon1 is asked for twice and must still give one good archive. Neither nothing nor the
    // overlong stem owns a file: the first gets an empty archive, the second fails on its name
    // alone. The stems that can be written stand between and after the two that cannot.
    const QList<objectfiles::ArchiveFailure> failures = objectfiles::write_archives(
        root, zipdir, {"icon1", "blocked", "my.icon", too_long, "my", "icon1", "x", "nothing"});

    // ASSERT, because the lines below index both elements. The failures come in the order of the
    // request.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].stem, QStringLiteral("blocked"));
    // The error names the final path of the archive and ends with the system's own reason, here
    // from a rename of a file onto a folder.
    EXPECT_EQ(failures[0].error, QStringLiteral("Cannot write %1/blocked.zip: Is a directory").arg(zipdir));
    EXPECT_EQ(failures[1].stem, too_long);
    EXPECT_EQ(failures[1].error, QStringLiteral("Cannot write %1/%2.zip: File name too long").arg(zipdir, too_long));

    // Per archive: the files whose content (their place under the output folder) it must hold.
    const QList<QPair<QString, QStringList>> archives{
        {"icon1.zip",
         {"PNG/icon1.png", "mine/icon1.png", "SVG/icon1.svg", "JPG-CMYK/icon1-CMYK.jpg", "PDF-CMYK/icon1-CMYK.pdf",
          "EPS-CMYK/icon1-CMYK.eps"}},
        {"my.icon.zip", {"PNG/my.icon.png", "PDF/my.icon.pdf"}},
        {"my.zip", {"PNG/my.png"}},
        {"x.zip", {"PNG/x.png", "JPG-CMYK/x-CMYK.jpg"}},
        {"nothing.zip", {}},
    };
    int n = 0;
    for (const auto &archive : archives) {
        const QString path = zipdir + QLatin1Char('/') + archive.first;
        const std::string what = archive.first.toStdString();
        // The archive without members is excused from unzip's own test; the comparisons below
        // still require it to hold nothing.
        EXPECT_TRUE(filechecks::unzip_tests_ok(path) || archive.second.isEmpty()) << what;
        // Each archive is unpacked into a numbered folder of its own, so files of one cannot be
        // counted for the next.
        const QMap<QString, QByteArray> unpacked = filechecks::unzip_files(
            path, dir.filePath(QStringLiteral("unpacked%1").arg(n++)));
        QStringList contents;
        // The key is the member's name in the archive, the value its content and thus its place in
        // the tree.
        for (auto file = unpacked.cbegin(); file != unpacked.cend(); ++file) {
            contents << QString::fromUtf8(file.value());
            // A member is named by its bare file name or, for a later file of that name, by its place.
            EXPECT_TRUE(file.key() == QFileInfo(contents.last()).fileName() || file.key() == contents.last())
                << what << ": " << file.key().toStdString();
        }
        // Only the set of files matters here, and unpacking orders them by member name, so both
        // lists are sorted before they are compared.
        contents.sort();
        QStringList expected = archive.second;
        expected.sort();
        EXPECT_EQ(contents, expected) << what;
        // The map above is keyed by name and would hide two members of the same name; the number
        // of entries in the archive does not.
        EXPECT_EQ(filechecks::zip_members(path).size(), expected.size()) << what;
    }
    // The exact list shows that no temporary file remains, not even from the two archives that
    // failed. The entry blocked.zip is still the folder, and its content must be untouched.
    EXPECT_EQ(hidden_and_all(zipdir),
              (QStringList{"blocked.zip", "icon1.zip", "my.icon.zip", "my.zip", "nothing.zip", "x.zip"}));
    EXPECT_EQ(hidden_and_all(zipdir + QStringLiteral("/blocked.zip")), QStringList{"keep"});

    // Without a folder to walk, no archive is written.
    EXPECT_THROW(objectfiles::write_archives(dir.filePath(QStringLiteral("missing")), zipdir, {"icon1"}),
                 TesviraFileError);
}

TEST_F(ObjectFiles, AFullDiskStopsOnlyTheArchiveThatDoesNotFit)
{
    // Only the ZIP folder lies on the small disk. The sources are written beside it under out/PNG,
    // so they do not use up its room.
    const QString zipdir = dir.filePath(QStringLiteral("out/ZIP"));
    SmallDisk small(zipdir, 64);
    // Mounting needs rights that a usual run lacks, so the test is then skipped and not counted as
    // failed.
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";

    // Content that deflate cannot make smaller than the disk.
    QByteArray noise(200000, '\0');
    // A xorshift generator with a fixed start value gives the same noise in every run. The state
    // must not start at zero, since shifts and xors would keep it zero and the bytes would
    // compress to almost nothing. Each step gives one byte, the low eight bits of the state.
    quint32 state = 2463534242u;
    for (char &byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    write(QStringLiteral("out/PNG/big.png"), noise);
    write(QStringLiteral("out/PNG/small.png"), "small");
    // Lies where the archive that will not fit belongs, to show that a failed write leaves the
    // earlier one in place.
    write(QStringLiteral("out/ZIP/big.zip"), "earlier archive");

    // big comes first in the list, so small.zip is still asked for after an archive that fails.
    const QList<objectfiles::ArchiveFailure> failures = objectfiles::write_archives(dir.filePath(QStringLiteral("out")),
                                                                                    zipdir, {"big", "small"});
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stem, QStringLiteral("big"));
    // Only the start and the system's reason are fixed; the text between them is left open.
    EXPECT_TRUE(failures[0].error.startsWith(QStringLiteral("Cannot write %1/big.zip: ").arg(zipdir)));
    EXPECT_TRUE(failures[0].error.contains(QLatin1String("No space left on device")))
        << failures[0].error.toStdString();
    // The earlier archive must be whole, so the new one may take its place only once it is
    // completely written.
    EXPECT_EQ(filechecks::read_file(zipdir + QStringLiteral("/big.zip")), QByteArray("earlier archive"));
    const QList<filechecks::ZipMember> small_members = filechecks::zip_members(zipdir + QStringLiteral("/small.zip"));
    // ASSERT, since the next lines read the first member.
    ASSERT_EQ(small_members.size(), 1);
    EXPECT_EQ(small_members[0].name, QStringLiteral("small.png"));
    EXPECT_EQ(small_members[0].content, QByteArray("small"));
    // A part-written temporary file would show here, and on a small disk it would also take the
    // room that other archives need.
    EXPECT_EQ(hidden_and_all(zipdir), (QStringList{"big.zip", "small.zip"}));
}

}  // namespace
