// The update server is outside the program's control: only a plain success answering the question
// may announce a version, and versions compare as numbers, part by part, wherever they are compared.
#include "engine/update/tesviraupdatereply.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Failure messages show texts as texts rather than as bytes.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

QByteArray info(const QByteArray &version)
{
    // The version goes in as it is, without JSON escaping, so a case can also place an invalid
    // byte there. The quotes next to each )" belong to the JSON text.
    return R"({"latest_version": ")" + version + R"(", "date": "2021-05-01"})";
}

TEST(UpdateReply, OnlyASuccessfulJsonObjectWithVersionAndDateAnnouncesAVersion)
{
    struct Case {
        const char *name;
        std::optional<int> status;
        QByteArray body;
        // No value means that nothing is announced. That differs from an empty text, which is what
        // a valid answer with an empty version gives.
        std::optional<QString> latest;
    };
    // The statuses 199, 203, 299 and 302 mark out the range 200 to 299, and a missing status is
    // accepted too. Most refused statuses come with a well-formed body naming 9.9.9, so only the
    // status can be the reason. The answer cut to 30 bytes ends just after the d of "date": the
    // version in it is complete, but the document is not, so nothing may be taken from it.
    const Case cases[] = {
        {"plain answer", 200, info("1.2.0"), QStringLiteral("1.2.0")},
        {"any 2xx", 203, info("1.2.0"), QStringLiteral("1.2.0")},
        {"last 2xx", 299, info("1.2.0"), QStringLiteral("1.2.0")},
        {"no status at all", std::nullopt, info("1.2.0"), QStringLiteral("1.2.0")},
        {"version text of any form", 200, info("1.2.0-beta <b>"), QStringLiteral("1.2.0-beta <b>")},
        {"empty version", 200, info(""), QString()},
        {"escapes in the version", 200, R"({"latest_version": "1.\u0032", "date": ""})", QStringLiteral("1.2")},
        {"extra members ignored", 200,
         R"({"notes": "fix", "latest": "9.9.9", "latest_version": "1.2.0", "date": "2021-05-01 stable", "size": 3})",
         QStringLiteral("1.2.0")},
        {"blanks around the document", 200, "\n  " + info("1.2.0") + "\r\n", QStringLiteral("1.2.0")},
        {"redirect", 302, info("9.9.9"), std::nullopt},
        {"not modified", 304, info("9.9.9"), std::nullopt},
        {"just below 200", 199, info("9.9.9"), std::nullopt},
        {"server error", 500, info("9.9.9"), std::nullopt},
        {"unavailable", 503, info("9.9.9"), std::nullopt},
        {"not found", 404, info("9.9.9"), std::nullopt},
        {"html error page", 200, "<html><body>latest_version 9.9.9</body></html>", std::nullopt},
        {"empty body", 200, "", std::nullopt},
        {"bare text", 200, "1.2.0", std::nullopt},
        {"json string", 200, "\"1.2.0\"", std::nullopt},
        {"json array", 200, R"(["1.2.0", "2021-05-01"])", std::nullopt},
        {"empty object", 200, "{}", std::nullopt},
        {"version as a number", 200, R"({"latest_version": 2, "date": "2021-05-01"})", std::nullopt},
        {"version null", 200, R"({"latest_version": null, "date": "2021-05-01"})", std::nullopt},
        {"date missing", 200, R"({"latest_version": "1.2.0"})", std::nullopt},
        {"date not a text", 200, R"({"latest_version": "1.2.0", "date": null})", std::nullopt},
        {"cut short", 200, info("1.2.0").left(30), std::nullopt},
        {"trailing garbage", 200, info("1.2.0") + "x", std::nullopt},
        {"invalid UTF-8 in the version", 200, info("1.2\xFF"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TesviraUpdateReply::latest_version(c.status, c.body), c.latest);
    }
}

TEST(UpdateReply, VersionsAreDottedWholeNumbersComparedPartByPart)
{
    struct Case {
        const char *text;
        std::optional<QVersionNumber> version;
    };
    // Zeros at the end have to be dropped, because QVersionNumber treats 1.1 and 1.1.0 as
    // different; "0.0" is left with no parts at all. Leading zeros do not make a number octal, so
    // "010.02" is 10.2. 2147483647 is the largest part an int can hold, and one more is refused
    // rather than wrapped round.
    const Case cases[] = {
        {"1.1.0.0", QVersionNumber(1, 1)},
        {"1.10", QVersionNumber(1, 10)},
        {"010.02", QVersionNumber(10, 2)},
        {"7", QVersionNumber(7)},
        {"0.0", QVersionNumber()},
        {"2147483647.1", QVersionNumber(2147483647, 1)},
        {"", std::nullopt},
        {"1.2.0-beta", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1..2", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"+1.2", std::nullopt},
        {"-1.2", std::nullopt},
        {"v1.2", std::nullopt},
        {"1,2", std::nullopt},
        {"\xD9\xA3.1", std::nullopt},    // a digit, but not an ASCII one
        {"1.2147483648", std::nullopt},  // too large to compare
        {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TesviraUpdateReply::dotted_version(QString::fromUtf8(c.text)), c.version);
    }

    struct Order {
        const char *older;
        const char *newer;
    };
    const Order orders[] = {
        {"1.9", "1.10"}, {"1.9.9.9", "2"}, {"1.1", "1.1.0.1"}, {"1.1.0", "1.1.1"}, {"0.9", "1"}, {"1.09", "1.10"},
    };
    for (const Order &o : orders) {
        SCOPED_TRACE(std::string(o.older) + " < " + o.newer);
        const auto older = TesviraUpdateReply::dotted_version(QString::fromLatin1(o.older));
        const auto newer = TesviraUpdateReply::dotted_version(QString::fromLatin1(o.newer));
        // Both must hold a version before they are dereferenced below.
        ASSERT_TRUE(older && newer);
        EXPECT_LT(*older, *newer);
        EXPECT_GT(*newer, *older);
    }
    for (const char *same : {"1.1", "1.1.0", "1.01.0.0", "01.1"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(TesviraUpdateReply::dotted_version(same), TesviraUpdateReply::dotted_version("1.1.0.0"));
    }
}

}  // namespace
