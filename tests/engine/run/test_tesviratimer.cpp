/*
 * Checks how a duration in seconds becomes text: two decimals and an s, with no minutes or hours
 * split off.
 */
#include "engine/run/tesviratimer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(TesviraTimer, DurationsAreWrittenWithTwoDecimals)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Long times stay in seconds, so 63.5 gives 63.50s and not a minute; 3599.996 rounds up to
    // 3600.00s, and negative input gives 0.00s with no minus sign.
    const Case cases[] = {
        {3.5, "3.50s"},          {63.5, "63.50s"},  {0.0, "0.00s"},     {0.004, "0.00s"},
        {0.016, "0.02s"},        {1.999, "2.00s"},  {59.994, "59.99s"}, {3599.996, "3600.00s"},
        {86400.25, "86400.25s"}, {-0.001, "0.00s"}, {-5.0, "0.00s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TesviraTimer::format_seconds(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(TesviraTimer, ElapsedTimeUsesTheSameFormat)
{
    TesviraTimer timer;
    timer.start();
    // Whatever the clock says, never an exact value: only the form is certain.
    const QString elapsed = timer.get_elapsed_time();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\ds$")).match(elapsed).hasMatch())
        << elapsed.toStdString();
}

}  // namespace
