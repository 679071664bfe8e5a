// What an object is drawn from, as its key counts it: the same in any checkout of the drawing on
// any machine (an object's own document names its images by absolute paths), another when an image
// it links changes.
#include "engine/incremental/incrementalplan.h"
#include "engine/request/runoutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

TEST(IncrementalPlanTest, AnotherRecompressorRemakesTheOptimisedPngsOnly)
{
    QTemporaryDir out;
    ExportRequest request;
    request.outputdir = out.path();
    request.formats = FormatSet{Format::Png, Format::Jpg, Format::Pdf};
    request.optimize = true;
    const auto keys = [&](const QString &optipng) {
        RunOutputs outputs(request, {QStringLiteral("a")});
        const IncrementalPlan plan(outputs, {{QStringLiteral("a"), QByteArray("drawn from")}},
                                   {QStringLiteral("inkscape 1"), QStringLiteral("gs 1"), optipng});
        QHash<QString, QByteArray> found;
        for (const RunOutput &output : outputs.all())
            found.insert(QFileInfo(output.path).fileName(), output.key);
        return found;
    };
    const QHash<QString, QByteArray> older = keys(QStringLiteral("OptiPNG version 0.7.7"));
    const QHash<QString, QByteArray> newer = keys(QStringLiteral("OptiPNG version 0.7.8"));
    ASSERT_EQ(older.keys().size(), 3);
    for (auto it = older.cbegin(); it != older.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_FALSE(it.value().isEmpty());
        if (it.key().endsWith(QLatin1String(".png")))
            EXPECT_NE(newer.value(it.key()), it.value());
        else
            EXPECT_EQ(newer.value(it.key()), it.value());
    }
}

}  // namespace
