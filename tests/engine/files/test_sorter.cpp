// Natural order decides the booklet's page order.
#include "engine/files/sorter.h"

#include <gtest/gtest.h>

namespace {

TEST(NaturalSort, OrdersTable)
{
    struct Case {
        const char *name;
        QStringList input;
        QStringList expected;
    };
    // A name is compared piece by piece, text against text and digits by value. "09a" follows "9"
    // because both start with the value 9 and "9" has no further piece. Names of equal value, such
    // as icon1 and icon01, keep their input order, so the sort has to be stable.
    const Case cases[] = {
        {"digit runs by value", {"icon10.pdf", "icon2.pdf", "icon1.pdf"}, {"icon1.pdf", "icon2.pdf", "icon10.pdf"}},
        {"full paths", {"/t/icon10-cmyk.pdf", "/t/icon9-cmyk.pdf"}, {"/t/icon9-cmyk.pdf", "/t/icon10-cmyk.pdf"}},
        {"upper case before lower case", {"a", "B"}, {"B", "a"}},
        {"shorter piece list first", {"a1", "a"}, {"a", "a1"}},
        {"text piece decides before number", {"b1", "a2"}, {"a2", "b1"}},
        {"several runs", {"x2y10", "x2y9", "x10y1"}, {"x2y9", "x2y10", "x10y1"}},
        {"only digits", {"10", "9", "", "09a"}, {"", "9", "09a", "10"}},
        {"longer than 64 bits",
         {"n100000000000000000000001", "n99999999999999999999999"},
         {"n99999999999999999999999", "n100000000000000000000001"}},
        {"equal values keep input order",
         {"icon1.pdf", "icon01.pdf", "icon001.pdf"},
         {"icon1.pdf", "icon01.pdf", "icon001.pdf"}},
        {"equal values keep input order, reversed", {"icon01.pdf", "icon1.pdf"}, {"icon01.pdf", "icon1.pdf"}},
        {"non-ASCII digits are text", {"a\u0662", "a1"}, {"a1", "a\u0662"}},
    };
    for (const Case &c : cases) {
        // The sort changes its argument, so it works on a copy of the constant case.
        QStringList texts = c.input;
        QStringList &sorted = natural_sort(texts);
        EXPECT_EQ(&sorted, &texts) << c.name << ": sorts in place and returns the same list";
        EXPECT_EQ(texts, c.expected) << c.name;
    }
}

// Swapping the arguments must exactly negate the result; a sort relies on such consistency. The
// loops also compare each text with itself, where only 0 equals its own negation.
TEST(NaturalSort, CompareIsAntisymmetric)
{
    const QStringList texts{"", "0", "00", "a", "a0", "a00b", "a0b", "B", "icon10", "icon9x", "10a", "9b"};
    for (const QString &a : texts)
        for (const QString &b : texts)
            EXPECT_EQ(natural_compare(a, b), -natural_compare(b, a)) << a.toStdString() << " vs " << b.toStdString();
}

}  // namespace
