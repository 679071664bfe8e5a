// What an object is drawn from, as its key counts it: the same in any checkout of the drawing on
// any machine (an object's own document names its images by absolute paths), another when an image
// it links changes.
#include "engine/incremental/incrementalplan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A checkout of a drawing at folder with its image, and the object's own document as a run writes
// it: the link resolved to the image's absolute address.
QByteArray checkout(const QString &folder, const QByteArray &image)
{
    QDir().mkpath(folder + QStringLiteral("/images"));
    QFile file(folder + QStringLiteral("/images/mark.png"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QString link = QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><image id=\"badge\" href=\"%1\"/></svg>")
        .arg(link)
        .toUtf8();
}

TEST(IncrementalPlanTest, ASourceDigestIsTheSameInEveryCheckoutAndFollowsTheLinkedBytes)
{
    QTemporaryDir machines;
    const QString here = machines.filePath(QStringLiteral("art"));
    const QString there = machines.filePath(QStringLiteral("home/someone else/checkout/art"));
    const QByteArray first = checkout(here, "image one");
    const QByteArray second = checkout(there, "image one");
    ASSERT_NE(first, second);
    const QByteArray digest = IncrementalPlan::source_digest(first, here);
    EXPECT_EQ(IncrementalPlan::source_digest(second, there), digest);
    // The drawing's own relative link is the same picture as the resolved one.
    const QByteArray relative(
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><image id=\"badge\" href=\"images/mark.png\"/></svg>");
    EXPECT_EQ(IncrementalPlan::source_digest(relative, there), digest);

    checkout(there, "image two");
    EXPECT_NE(IncrementalPlan::source_digest(second, there), digest);
    QFile::remove(there + QStringLiteral("/images/mark.png"));
    EXPECT_NE(IncrementalPlan::source_digest(second, there), digest);
}

}  // namespace
