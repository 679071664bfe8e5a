// The shares of a CI matrix: read from "I/N", and the objects of each disjoint, together all, of
// sizes one apart at most, whatever the order the IDs come in.
#include "engine/request/shards.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

namespace {

TEST(ShardsTest, ShareTextIsReadOrRefused)
{
    struct Case {
        const char *text;
        bool read;
        int index;
        int count;
    };
    const Case cases[] = {
        {"1/4", true, 1, 4},    {" 4 / 4 ", true, 4, 4}, {"1/1", true, 1, 1}, {"0/4", false, 0, 0},
        {"5/4", false, 0, 0},   {"1/0", false, 0, 0},    {"1", false, 0, 0},  {"-1/4", false, 0, 0},
        {"1/4/2", false, 0, 0}, {"a/b", false, 0, 0},    {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        int index = 0, count = 0;
        QString problem;
        EXPECT_EQ(shards::from_text(QLatin1String(c.text), &index, &count, &problem), c.read) << c.text;
        EXPECT_EQ(problem.isEmpty(), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(index, c.index) << c.text;
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
}

TEST(ShardsTest, SharesAreDisjointCompleteBalancedAndIndependentOfOrder)
{
    struct Case {
        int objects;
        int count;
    };
    // More shares than objects too: some are empty, none is more than one object.
    for (const Case &c : {Case{1000, 1}, Case{1000, 2}, Case{1000, 3}, Case{1000, 7}, Case{10, 15}}) {
        QStringList ids;
        QHash<QString, int> place;
        for (int i = 1; i <= c.objects; ++i) {
            ids << QStringLiteral("icon-%1").arg(i);
            place.insert(ids.back(), i);
        }
        QStringList shuffled = ids;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        const int count = c.count;
        QSet<QString> seen;
        int smallest = INT_MAX, largest = 0;
        for (int index = 1; index <= count; ++index) {
            const QStringList share = shards::share(ids, index, count);
            const QSet<QString> own(share.cbegin(), share.cend());
            EXPECT_TRUE((seen & own).isEmpty()) << count;
            seen |= own;
            smallest = std::min(smallest, static_cast<int>(share.size()));
            largest = std::max(largest, static_cast<int>(share.size()));
            // The same objects whatever order the selection lists them in; each in the run's order.
            const QStringList again = shards::share(shuffled, index, count);
            EXPECT_EQ(QSet<QString>(again.cbegin(), again.cend()), own) << index << "/" << count;
            EXPECT_TRUE(std::is_sorted(share.cbegin(), share.cend(), [&](const QString &a, const QString &b) {
                return place.value(a) < place.value(b);
            }));
        }
        EXPECT_EQ(seen.size(), ids.size()) << count;
        EXPECT_LE(largest - smallest, 1) << count;
    }
}

TEST(ShardsTest, AnIdStandingTwiceStaysTwiceInOneShare)
{
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    QStringList together;
    for (int index = 1; index <= 2; ++index)
        together += shards::share(ids, index, 2);
    EXPECT_EQ(together.count(QStringLiteral("a")), 2);
    EXPECT_EQ(together.size(), 4);
}

}  // namespace
