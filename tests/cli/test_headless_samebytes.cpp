// Two runs of the same drawing with the same settings, as two machines make them: other working,
// temporary, settings and home folders, another time, another number of workers (so Ghostscript
// converts the CMYK files one a run on one machine and all in one run on the other). Every file but the run's own
// record (the manifest, the log, the overview page) has the same bytes.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace headless;

const QStringList every_format{QStringLiteral("--png"),     QStringLiteral("--jpg"),      QStringLiteral("--webp"),
                               QStringLiteral("--pdf"),     QStringLiteral("--eps"),      QStringLiteral("--svg"),
                               QStringLiteral("--booklet"), QStringLiteral("--with-zip"), QStringLiteral("--overview")};

bool record_of_the_run(const QString &relative)
{
    return relative.endsWith(QLatin1String(".tesvira-manifest.json")) || relative.endsWith(QLatin1String("tesvira.log"))
           || relative.endsWith(QLatin1String("index.html"));
}

class SameBytesTest : public ::testing::TestWithParam<const char *>
{};

TEST_P(SameBytesTest, TwoMachinesMakeEveryFileWithTheSameBytes)
{
    const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/print-objects.svg");
    QStringList trees[2];
    Sandbox machines[2];
    for (int m = 0; m < 2; ++m) {
        machines[m].environment.insert(QStringLiteral("HOME"), machines[m].config());
        machines[m].environment.remove(QStringLiteral("SOURCE_DATE_EPOCH"));
        if (m == 1)
            QThread::sleep(1);  // another second on the clock
        const Outcome outcome = machines[m].run(
            QStringList{drawing, QStringLiteral("-p"), QStringLiteral("^(glass|veil|wordmark|plain)$"),
                        QStringLiteral("--colorspace"), QLatin1String(GetParam()), QStringLiteral("-o"),
                        QStringLiteral("out"), QStringLiteral("-j"), m == 0 ? QStringLiteral("4") : QStringLiteral("1")}
            + every_format);
        ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
        trees[m] = entries(machines[m].work() + QStringLiteral("/out"));
    }
    ASSERT_EQ(trees[0], trees[1]);
    QStringList compared;
    for (const QString &relative : trees[0]) {
        if (relative.endsWith(QLatin1Char('/')) || record_of_the_run(relative))
            continue;
        const QString path = QStringLiteral("/out/") + relative;
        EXPECT_TRUE(filechecks::read_file(machines[0].work() + path)
                    == filechecks::read_file(machines[1].work() + path))
            << relative.toStdString();
        compared << relative.section(QLatin1Char('/'), 0, 0);
    }
    compared.removeDuplicates();
    // Every kind of file Inkscape, Ghostscript and Tesvira write was compared: each format's folder,
    // the booklet and the archives.
    EXPECT_GE(compared.size(), 8) << compared.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ColourSpaces, SameBytesTest, ::testing::Values("rgb", "cmyk"));

}  // namespace
