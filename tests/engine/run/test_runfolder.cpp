// A run's temporary folder and its log: private to the user, gone with the run unless kept, and never
// left half made.
#include "engine/error.h"
#include "engine/run/runfolder.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The access bits of path, as the system keeps them; -1 when it cannot be read.
int mode_of(const QString &path)
{
    struct stat info {};
    // The mask keeps the set-user-ID, set-group-ID and sticky bits beside the nine permission
    // bits, so a comparison with 0700 also fails when one of those is set. No mode equals -1, so a
    // missing path fails it too.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Each test gets a fixture of its own, so temp_root starts empty. TMPDIR must point there before a
// RunFolder is constructed, and the old value is put back before temp_root's destructor deletes
// the directory.
class RunFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A private system temporary folder shows exactly what a run folder leaves.
        saved_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
    }
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    QStringList left_behind() const
    {
        // Hidden entries count too, so a leftover whose name starts with a dot is also seen. The
        // names are those directly in temp_root, without their path.
        return QDir(temp_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir temp_root;
    QByteArray saved_tmpdir;
};

TEST_F(RunFolderTest, IsPrivateAndHoldsAnEmptyLog)
{
    RunFolder folder;
    const QFileInfo info(folder.path());
    EXPECT_EQ(info.absolutePath(), temp_root.path());
    EXPECT_TRUE(info.fileName().startsWith("TESVIRA_TEMP_")) << info.fileName().toStdString();
    // The six X stand for the characters that make the name unique: 13 of prefix and 6 more give
    // 19.
    EXPECT_EQ(info.fileName().size(), QStringLiteral("TESVIRA_TEMP_XXXXXX").size());
    EXPECT_EQ(mode_of(folder.path()), 0700);

    EXPECT_EQ(folder.log().path(), folder.path() + "/tesvira.log");
    EXPECT_EQ(QFileInfo(folder.log().path()).size(), 0);
    // QFileInfo gives size 0 for a missing file as well, so it is this check that proves the log
    // exists.
    EXPECT_EQ(mode_of(folder.log().path()), 0600);
}

TEST_F(RunFolderTest, GoesWithEverythingInItUnlessKept)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        QString path;
        {
            // The inner scope ends the RunFolder's life before the checks below, which need only
            // the path copied out of it.
            RunFolder folder;
            path = folder.path();
            folder.log().write_line(QStringLiteral("Failed: 1 "));
            // What the job leaves in it: folders of pages and files in them.
            ASSERT_TRUE(QDir().mkpath(path + "/pdf/1"));
            QFile page(path + "/pdf/1/icon1.pdf");
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write("%PDF-1.5\n");
            page.close();
            if (kept)
                folder.keep();
        }
        if (kept) {
            EXPECT_EQ(left_behind(), QStringList{QFileInfo(path).fileName()});
            EXPECT_EQ(filechecks::read_file(path + "/tesvira.log"), QByteArray("Failed: 1 \n"));
            EXPECT_TRUE(QFileInfo::exists(path + "/pdf/1/icon1.pdf"));
            // A kept folder is the test's to remove, so that the check after the branches holds in
            // both passes.
            QDir(path).removeRecursively();
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        EXPECT_EQ(left_behind(), QStringList());
    }
}

TEST_F(RunFolderTest, TheFolderThatCannotBeMadeIsAFileError)
{
    // A regular file as the parent makes creation fail whatever the user's rights, where
    // permission bits would not stop root.
    const QString not_a_folder = temp_root.filePath("plain-file");
    QFile file(not_a_folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TMPDIR", QFile::encodeName(not_a_folder));
    try {
        RunFolder folder;
        ADD_FAILURE() << "made " << folder.path().toStdString();
    } catch (const TesviraFileError &error) {
        EXPECT_TRUE(error.text().startsWith("Cannot create a temporary folder in " + not_a_folder + ": "))
            << error.text().toStdString();
    }
    EXPECT_EQ(left_behind(), QStringList{"plain-file"});
}

TEST_F(RunFolderTest, ALogThatCannotBeOpenedLeavesNoFolderBehind)
{
    // A system temporary folder so deep that the run folder's path just fits the system's limit and
    // the log's does not.
    const int path_max = static_cast<int>(::pathconf("/", _PC_PATH_MAX));
    const int folder_name = QStringLiteral("/TESVIRA_TEMP_XXXXXX").size();
    QString deep = temp_root.path();
    // PATH_MAX counts the terminating null, so with 4096 the longest path has 4095 characters and
    // deep must reach 4095 - 20 = 4075. From a 20-character start, twenty steps of 201 (a slash
    // and 200 letters) give 4040; then room is 34, and the last step adds 35. Names of 200 stay
    // below the usual limit of 255 for one component.
    while (deep.size() + folder_name < path_max - 1) {
        const int room = path_max - 1 - folder_name - deep.size() - 1;
        deep += QLatin1Char('/') + QString(std::min(room, 200), QLatin1Char('d'));
    }
    ASSERT_EQ(deep.size() + folder_name, path_max - 1);
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("TMPDIR", QFile::encodeName(deep));

    // Stays empty when nothing is thrown, so the checks on its text fail as well.
    QString message;
    try {
        RunFolder folder;
        ADD_FAILURE() << "made " << folder.log().path().toStdString();
    } catch (const TesviraFileError &error) {
        message = error.text();
    }
    EXPECT_TRUE(message.startsWith("Cannot open the export log " + deep + "/TESVIRA_TEMP_")) << message.toStdString();
    // "/tesvira.log" adds 12 characters to a path already at the limit, hence this system error
    // and not one about creating the folder.
    EXPECT_TRUE(message.endsWith("/tesvira.log: " + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))))
        << message.toStdString();
    // The folder existed by the time its log failed, so an empty parent shows that it was removed
    // again.
    EXPECT_TRUE(QDir(deep).isEmpty());
}

}  // namespace
