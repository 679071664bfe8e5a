// The depfile's text, read back by the rules Make and Ninja apply to it.
#include "engine/run/depfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The arguments are the outputs, the inputs and the base folder. A repeated path is written once,
// at its first place.
TEST(Depfile, NamesAreRelativeUnderTheBaseEscapedAndListedOnceWithAPhonyRulePerInput)
{
    const QByteArray text = depfile::text(
        {QStringLiteral("/w/out/.tesvira-manifest.json"), QStringLiteral("/w/out/PNG/my icon#1.png"),
         QStringLiteral("/w/out/PNG/my icon#1.png"), QStringLiteral("/w/out/PDF/$price.pdf")},
        {QStringLiteral("/w/art.svg"), QStringLiteral("/elsewhere/logo.png"), QStringLiteral("/w/art.svg")},
        QStringLiteral("/w"));
    EXPECT_EQ(text, QByteArray("out/.tesvira-manifest.json \\\n"
                               " out/PNG/my\\ icon\\#1.png \\\n"
                               " out/PDF/$$price.pdf: \\\n"
                               " art.svg \\\n"
                               " /elsewhere/logo.png\n"
                               "\n"
                               "art.svg:\n"
                               "\n"
                               "/elsewhere/logo.png:\n"));
}

// A relative link is resolved against the drawing's folder and a file URL becomes a plain path;
// data, https and "#a" links name no local file and are left out.
TEST(Depfile, InputsAreTheDrawingAndTheLocalFilesItLinksTo)
{
    QTemporaryDir dir;
    const QString drawing = dir.filePath(QStringLiteral("art.svg"));
    QFile file(drawing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<image xlink:href='images/a.png'/><image href=\"file:///srv/b.png\"/>"
        "<image href='data:image/png;base64,AAAA'/><image href='https://example.org/c.png'/>"
        "<use href='#a'/></svg>");
    file.close();
    QStringList read = depfile::inputs(drawing);
    ASSERT_FALSE(read.isEmpty());
    // The drawing must come first. It is taken off before sorting, because the order of the links
    // is not fixed.
    EXPECT_EQ(read.takeFirst(), drawing);
    read.sort();
    QStringList links{dir.filePath(QStringLiteral("images/a.png")), QStringLiteral("/srv/b.png")};
    links.sort();
    EXPECT_EQ(read, links);
}

}  // namespace
