// The stamps outside programs put into files that differ from run to run: real Ghostscript writes
// the same page to two places, and Cairo's EPS header is copied from what Inkscape writes.
#include "engine/files/fixedstamps.h"
#include "engine/files/sourcedate.h"

#include "support/filechecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test has its own temporary folder, so two tests can both write a page.ps without meeting.
class FixedStampsTest : public ::testing::Test
{
protected:
    // WriteOnly alone also truncates in Qt, so an existing file of that name is replaced. The file
    // is closed, and so flushed, by the time the caller has the path.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

// Puts the given date into the header only. The embedded document carries a fixed date of its own
// in a line of the same form, placed after %%EndComments, where a replacement that ran over the
// whole file would hit it.
QByteArray cairo_eps(const char *date)
{
    return QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: cairo\n%%CreationDate: ") + date
           + "\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
             "%%BeginDocument: inner.eps\n%%CreationDate: Mon Jan  5 10:00:00 2015\n%%EndDocument\n"
             "0 0 10 10 rectfill\n%%EOF\n";
}

TEST_F(FixedStampsTest, EpsHeaderDateBecomesTheSourceDateAndNothingElseChanges)
{
    const QString a = write(QStringLiteral("a.eps"), cairo_eps("Fri Dec 18 04:21:22 2026"));
    const QString b = write(QStringLiteral("b.eps"), cairo_eps("Tue Mar  3 23:59:01 2020"));
    // settle rewrites the file in place, so the result is read back from the same path.
    fixedstamps::settle(a, QStringLiteral("eps"), sourcedate::fixed_epoch);
    fixedstamps::settle(b, QStringLiteral("eps"), sourcedate::fixed_epoch);

    const QByteArray settled = filechecks::read_file(a);
    EXPECT_EQ(settled, filechecks::read_file(b));
    // Only the header's line: an embedded document's own header is its own.
    EXPECT_EQ(settled, cairo_eps("Sat Jan  1 00:00:00 2000"));
}

TEST_F(FixedStampsTest, PdfIdComesFromTheContentAndKeepsItsLength)
{
    // The same id goes into both places of the /ID array. Two files from this helper differ only
    // in the page text and the id handed in, which lets each be varied alone.
    const auto pdf = [](const char *page, const char *id) {
        return QByteArray("%PDF-1.4\n1 0 obj\n<< /Page ") + page
               + " >>\nendobj\ntrailer\n<< /Size 2 /Root 1 0 R\n/ID [<" + id + "><" + id
               + ">]\n>>\nstartxref\n9\n%%EOF\n";
    };
    // Both ids have 32 hex digits, so the files have equal sizes before they are settled.
    const char *first_id = "D293F9226435C6631736F1B50ACDC122";
    const char *second_id = "0AB5433F854A1BED6ECB0B5C3C43EC3F";
    const QString a = write(QStringLiteral("a.pdf"), pdf("(one)", first_id));
    const QString b = write(QStringLiteral("b.pdf"), pdf("(one)", second_id));
    // Has the id of the first file but another page, to show that the new id follows the content
    // and not the old id.
    const QString c = write(QStringLiteral("c.pdf"), pdf("(two)", first_id));
    for (const QString &path : {a, b, c})
        fixedstamps::settle(path, QStringLiteral("pdf"), sourcedate::fixed_epoch);

    const QByteArray settled = filechecks::read_file(a);
    EXPECT_EQ(settled, filechecks::read_file(b));
    // The offset found in the first file also fits the third, because (one) and (two) are equally
    // long. Comparing from /ID onwards leaves the differing page text out, so only the ids can
    // make the two tails differ.
    EXPECT_NE(settled.mid(settled.indexOf("/ID")), filechecks::read_file(c).mid(settled.indexOf("/ID")));
    // A PDF finds its objects by byte offsets, so an id of another length could move what stands
    // behind it.
    EXPECT_EQ(settled.size(), pdf("(one)", first_id).size());
    EXPECT_FALSE(settled.contains(first_id));
}

TEST_F(FixedStampsTest, FilesWithoutStampsAndOtherTypesStayAsTheyAre)
{
    struct Case {
        const char *name;
        const char *type;
        QByteArray bytes;
    };
    // The PDF has no /ID and the EPS no %%CreationDate, so there is nothing to settle. The SVG
    // holds both texts, but as plain characters: the type handed in decides which stamps are
    // looked for.
    const Case cases[] = {
        {"plain.pdf", "pdf", "%PDF-1.4\ntrailer\n<< /Size 2 /Root 1 0 R >>\n%%EOF\n"},
        {"plain.eps", "eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%EndComments\n%%EOF\n"},
        {"page.svg", "svg", "<svg>%%CreationDate: Fri Dec 18 04:21:22 2026\n/ID [<AB><CD>]</svg>"},
    };
    for (const Case &c : cases) {
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        fixedstamps::settle(path, QString::fromLatin1(c.type), sourcedate::fixed_epoch);
        EXPECT_EQ(filechecks::read_file(path), c.bytes) << c.name;
    }
}

TEST_F(FixedStampsTest, SvgIdsInkscapeMadeUpAreNumberedFromOneAndTheDrawingsOwnStay)
{
    // This drawing has the ids card and rect5. An id that appears here belongs to the drawing,
    // even when it looks like a made-up one, as rect5 does.
    const QString source = write(QStringLiteral("object.svg"),
                                 "<svg><g id='card'><rect id='rect5' href='#x'/><rect/><circle/></g></svg>");
    // Builds an export with the four made-up numbers filled in. The rect and the circle also refer
    // to their own ids, through url(#...) and href, so a renamed id whose references were left
    // behind would show in the comparison.
    const auto plain = [](int svg, int defs, int rect, int circle) {
        return QStringLiteral(
                   "<svg\n   id=\"svg%1\"><defs id=\"defs%2\" /><g id=\"card\"><rect id=\"rect5\" "
                   "/><rect id=\"rect%3\" fill=\"url(#rect%3)\" /><circle\n id=\"circle%4\" "
                   "href=\"#circle%4\" /></g></svg>")
            .arg(svg)
            .arg(defs)
            .arg(rect)
            .arg(circle)
            .toUtf8();
    };
    // A shell's first document, and one it opened after others.
    const QString first = write(QStringLiteral("first.svg"), plain(9, 13, 2, 4));
    // The numbers do not follow the order in the text: the rect has 38, the svg 43.
    const QString later = write(QStringLiteral("later.svg"), plain(43, 47, 38, 40));
    for (const QString &path : {first, later})
        fixedstamps::settle(path, QStringLiteral("svg"), sourcedate::fixed_epoch, source);
    // Numbering goes by place in the document with one count for all element names. In the later
    // file svg43 becomes svg1, defs47 becomes defs2, rect38 becomes rect3 and circle40 becomes
    // circle4, while rect5 and card stay.
    EXPECT_EQ(filechecks::read_file(first), filechecks::read_file(later));
    EXPECT_EQ(filechecks::read_file(later), plain(1, 2, 3, 4));
}

TEST_F(FixedStampsTest, GhostscriptPdfsOfOnePageWrittenToTwoPlacesGetTheSameBytes)
{
    const QString page = write(QStringLiteral("page.ps"),
                               "%!PS\n0.2 0.4 0.6 setrgbcolor 10 10 50 50 rectfill showpage\n");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("one")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("two")));
    // The two outputs differ in folder and file name, so each run of Ghostscript is given another
    // output path.
    const QString a = dir.filePath(QStringLiteral("one/.tsvabc123.pdf"));
    const QString b = dir.filePath(QStringLiteral("two/.tsvxyz789.pdf"));
    // The child process gets this from the environment. With the same date in both runs, the time
    // that passes between them is not what sets the files apart.
    qputenv("SOURCE_DATE_EPOCH", QByteArray::number(sourcedate::fixed_epoch));
    for (const QString &out : {a, b}) {
        const filechecks::ToolRun made = filechecks::run(
            QStringLiteral("gs"),
            {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
             QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sOutputFile=") + out, page});
        ASSERT_EQ(made.exit_code, 0);
    }
    // The environment belongs to the whole process, so a value left set would reach the tests that
    // run later.
    qunsetenv("SOURCE_DATE_EPOCH");
    ASSERT_NE(filechecks::read_file(a), filechecks::read_file(b)) << "Ghostscript's /ID no longer depends on the path";
    // Each file is settled without knowledge of the other, so equal bytes afterwards must come
    // from the content alone.
    fixedstamps::settle(a, QStringLiteral("pdf"), sourcedate::fixed_epoch);
    fixedstamps::settle(b, QStringLiteral("pdf"), sourcedate::fixed_epoch);
    EXPECT_EQ(filechecks::read_file(a), filechecks::read_file(b));
    // Equal bytes could also come from two files damaged alike, so the result must still open as a
    // PDF of one page.
    EXPECT_EQ(filechecks::pdf_pages(a), 1);
}

// Ghostscript's XMP uuids and its EPS header's %%Invocation line follow its command line, which
// differs with how many files one run converts: the same page must not come out otherwise.
TEST_F(FixedStampsTest, GhostscriptFilesOfOtherCommandLinesGetTheSameBytes)
{
    const QString page = write(QStringLiteral("page.ps"),
                               "%!PS\n0.2 0.4 0.6 setrgbcolor 10 10 50 50 rectfill showpage\n");
    struct Case {
        const char *device;
        const char *type;
    };
    // Both devices run through the same steps; only the checks at the end differ by type.
    for (const Case &c : {Case{"pdfwrite", "pdf"}, Case{"eps2write", "eps"}}) {
        const QString type = QLatin1String(c.type);
        QStringList made;
        qputenv("SOURCE_DATE_EPOCH", QByteArray::number(sourcedate::fixed_epoch));
        // The second run adds -dLastPage=1, which changes the command line but not the output of a
        // page.ps that has just one page.
        for (const QStringList &more : {QStringList(), QStringList{QStringLiteral("-dLastPage=1")}}) {
            // The count of files made so far goes into the name, giving 0-pdfwrite.pdf and
            // 1-pdfwrite.pdf, so the second run does not overwrite the first.
            made << dir.filePath(QStringLiteral("%1-%2.%3").arg(made.size()).arg(QLatin1String(c.device), type));
            const filechecks::ToolRun run = filechecks::run(
                QStringLiteral("gs"),
                QStringList{QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=") + QLatin1String(c.device)}
                    + more + QStringList{QStringLiteral("-sOutputFile=") + made.back(), page});
            ASSERT_EQ(run.exit_code, 0) << c.device;
        }
        qunsetenv("SOURCE_DATE_EPOCH");
        // Guards the test itself: if the raw files were already equal, the comparison after
        // settling would prove nothing.
        ASSERT_NE(filechecks::read_file(made[0]), filechecks::read_file(made[1]))
            << c.device << ": Ghostscript no longer writes its command line into the file";
        for (const QString &file : made)
            fixedstamps::settle(file, type, sourcedate::fixed_epoch);
        EXPECT_EQ(filechecks::read_file(made[0]), filechecks::read_file(made[1])) << c.device;
        const QByteArray settled = filechecks::read_file(made[0]);
        if (type == QLatin1String("pdf")) {
            EXPECT_EQ(filechecks::pdf_pages(made[0]), 1);
            EXPECT_TRUE(settled.contains("uuid:")) << "the XMP metadata stays";
        } else {
            // The line is dropped altogether and not rewritten. The bounding box must survive
            // that: the rectangle painted at 10 10 is 50 by 50.
            EXPECT_FALSE(settled.contains("%%Invocation"));
            EXPECT_EQ(filechecks::eps_box_size(settled), QSize(50, 50));
        }
    }
}

TEST(SourceDate, EnvironmentGivesTheDateWhenItIsAWholeNumberOfSeconds)
{
    struct Case {
        const char *value;
        qint64 epoch;
    };
    // Zero is a valid date, the start of 1970, and must not be taken for a missing value. An empty
    // text, a negative number, trailing letters and a fraction all fall back to the fixed date.
    const Case cases[] = {
        {nullptr, sourcedate::fixed_epoch}, {"1700000000", 1700000000},      {"0", 0},
        {"", sourcedate::fixed_epoch},      {"-5", sourcedate::fixed_epoch}, {"12abc", sourcedate::fixed_epoch},
        {"1.5", sourcedate::fixed_epoch},
    };
    for (const Case &c : cases) {
        // A null value stands for an unset variable, which is a different case from one set to an
        // empty text.
        if (c.value)
            qputenv("SOURCE_DATE_EPOCH", c.value);
        else
            qunsetenv("SOURCE_DATE_EPOCH");
        // The message needs its own text for the unset case, since a null char pointer must not be
        // streamed.
        EXPECT_EQ(sourcedate::epoch(), c.epoch) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
