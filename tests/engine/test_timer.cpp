/*
 * Checks that elapsed time is given in seconds with two decimals, moving timer_start back instead
 * of waiting; past a minute it stays in seconds, as in 63.50s.
 */
#include "engine/timer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(TesviraTimer, SecondsWithTwoDecimals)
{
    TesviraTimer timer;
    timer.start();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\.\\d\\ds$")).match(timer.get_elapsed_time()).hasMatch())
        << timer.get_elapsed_time().toStdString();

    // Three and a half seconds ago.
    timer.timer_start -= 3.5;
    EXPECT_EQ(timer.get_elapsed_time(), QStringLiteral("3.50s"));
    timer.timer_start -= 60.0;
    EXPECT_EQ(timer.get_elapsed_time(), QStringLiteral("63.50s"));
}

}  // namespace
