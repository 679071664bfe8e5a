// The update check against a real HTTP server on the loopback address: what the server says decides
// whether the banner appears, and nothing it says may change what the banner shows or links to.
#include "window/tesviraupdater.h"

#include "support/modalanswerer.h"

#include <QLabel>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>

// Failure messages show texts as texts rather than as bytes.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The banner's text before any check. A test that still finds it afterwards knows the updater left
// the label alone, which a hidden flag by itself would not show.
const QString placeholder = QStringLiteral("placeholder");

// An HTTP/1.1 response whose body is JSON, or HTML when it starts with "<".
QByteArray http_response(const QByteArray &status, const QByteArray &body)
{
    // The length is counted from the body itself, so "{}" goes out with length 2 and an empty body
    // with 0. The empty body does not start with "<" and is therefore labelled as JSON.
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + (body.startsWith("<") ? "text/html" : "application/json")
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers every connection with one canned response once the request head has arrived, after
// delay_ms when one is given.
class CannedServer
{
public:
    explicit CannedServer(QByteArray response, int delay_ms = 0) : response(std::move(response)), delay_ms(delay_ms)
    {
        // The connection has no context object, but its sender is a member, so it ends together
        // with the object whose pointer the lambda holds.
        QObject::connect(&server, &QTcpServer::newConnection, [this] { take_connection(); });
        // No port is given, so the system picks a free one. The address from base_url() is usable
        // once this call has been made.
        server.listen(QHostAddress::LocalHost);
    }

    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort()); }

    // The raw bytes received, kept so that a test can compare the request line.
    QByteArray request;
    // Set when the response is written, not when the request arrives; the slow-server test reads
    // it to learn whether a call came back before the answer.
    bool answered = false;

private:
    void take_connection()
    {
        // The socket remains a child of the server and is freed with it.
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A head may arrive in several pieces. Looking for its closing blank line before and
            // after appending schedules the response once, at the moment the blank line comes in;
            // later bytes are just recorded.
            const bool had_head = request.contains("\r\n\r\n");
            request += socket->readAll();
            if (had_head || !request.contains("\r\n\r\n"))
                return;
            // Even a delay of 0 goes through the event loop. The socket is the context object, so
            // a response still waiting is dropped if the socket goes first.
            QTimer::singleShot(delay_ms, socket, [this, socket] {
                socket->write(response);
                answered = true;
                // Bytes still waiting are sent before the connection closes. In the "answer cut
                // short" case this close is what ends the body before its announced 500 bytes.
                socket->disconnectFromHost();
            });
        });
    }

    QTcpServer server;
    QByteArray response;
    int delay_ms;
};

// A stand-in for the main window: the property and the label the updater reports to.
struct FakeWindow {
    explicit FakeWindow(const QString &local_version = QStringLiteral("1.1.0.0"))
    {
        // Set before an updater is created for this window, so the local version is there however
        // early it is read.
        window.setProperty("local_version", local_version);
        banner = new QLabel(placeholder, &window);
        banner->setObjectName(QStringLiteral("banner_update"));
        // The window is not shown in these tests, so isVisible() would be false in any case. An
        // explicit hide() makes isHidden() the question that tells a revealed banner from an
        // untouched one.
        banner->hide();
    }

    QWidget window;
    QLabel *banner;
};

// Returns with the request still pending; callers then wait for its end. The base address has to
// be set before the request is sent.
TesviraUpdater *start_check(FakeWindow &fake, const QString &base_url)
{
    // A proxy from the environment must not stand between the test and its own server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    auto *updater = new TesviraUpdater(&fake.window);
    updater->set_base_url(base_url);
    updater->retrieve_latest_version();
    // wait_for_answer_handled() takes the absence of a reply as the end of the check. Without this
    // test, a request that was not sent at all would look like one already dealt with.
    EXPECT_NE(updater->findChild<QNetworkReply *>(), nullptr) << "no request pending";
    return updater;
}

// The reply is released once processRes has handled it, so its disappearance marks the end.
bool wait_for_answer_handled(TesviraUpdater *updater)
{
    return ModalAnswerer::wait_until([updater] { return updater->findChild<QNetworkReply *>() == nullptr; });
}

// The exact markup, compared letter for letter. Link and version go in unescaped, which suits the
// versions of digits and dots that the tests expect to be shown.
QString expected_banner(const QString &link, const QString &version)
{
    return "<html><head/><body><p><a href=\"" + link
           + "\"><span style=\" text-decoration: none; color:#fff;\">New Version " + version
           + " is available!</span></a></p></body></html>";
}

// The version is pasted into the JSON as it is, so quotes inside it must come already escaped, as
// in the "markup in the version" case.
QByteArray info(const QByteArray &version)
{
    return R"({"latest_version": ")" + version + R"(", "date": "2021-05-01"})";
}

TEST(Updater, BannerFollowsTheServersVersion)
{
    struct Case {
        const char *name;
        const char *local_version;
        QByteArray response;
        // No value means that the reply was unusable; an empty text means that a well-formed reply
        // named an empty version. The "empty version" case relies on the difference.
        std::optional<QString> latest;  // what the updater keeps from the reply
        const char *shown_version;      // nullptr: the banner stays hidden
    };
    const QByteArray ok = "200 OK";
    const Case cases[] = {
        {"same release", "1.1.0.0", http_response(ok, info("1.1.0")), QStringLiteral("1.1.0"), nullptr},
        {"next patch", "1.1.0.0", http_response(ok, info("1.1.1")), QStringLiteral("1.1.1"), "1.1.1"},
        {"older", "1.1.0.0", http_response(ok, info("1.0.9")), QStringLiteral("1.0.9"), nullptr},
        {"extra non-zero part", "1.1.0.0", http_response(ok, info("1.1.0.1")), QStringLiteral("1.1.0.1"), "1.1.0.1"},
        {"shorter, same numbers", "1.1.0.0", http_response(ok, info("1.1")), QStringLiteral("1.1"), nullptr},
        {"extra zero part", "1.1.0.0", http_response(ok, info("1.1.0.0")), QStringLiteral("1.1.0.0"), nullptr},
        {"two-digit minor", "1.9.0.0", http_response(ok, info("1.10.0")), QStringLiteral("1.10.0"), "1.10.0"},
        {"build number is no release", "1.1.0.7", http_response(ok, info("1.1.0.5")), QStringLiteral("1.1.0.5"),
         "1.1.0.5"},
        {"major above", "1.1.0.0", http_response(ok, info("2.0")), QStringLiteral("2.0"), "2.0"},
        {"extra members ignored", "1.1.0.0",
         http_response(ok, R"({"notes": "fix", "latest": "9.9.9", "latest_version": "1.2.0", )"
                           R"("date": "2021-05-01 stable", "size": 3})"),
         QStringLiteral("1.2.0"), "1.2.0"},
        {"suffix is not a number", "1.1.0.0", http_response(ok, info("1.2.0-beta")), QStringLiteral("1.2.0-beta"),
         nullptr},
        {"markup in the version", "1.1.0.0",
         http_response(ok, info(R"(9.9.9<a href=\"https://elsewhere.test\">x</a>)")),
         QStringLiteral(R"(9.9.9<a href="https://elsewhere.test">x</a>)"), nullptr},
        {"empty version", "1.1.0.0", http_response(ok, info("")), QString(), nullptr},
        {"error page", "1.1.0.0",
         http_response("500 Internal Server Error",
                       "<html><body><h1>500</h1><p>latest_version 9.9.9</p></body></html>"),
         std::nullopt, nullptr},
        {"json with an error status", "1.1.0.0", http_response("503 Service Unavailable", info("9.9.9")), std::nullopt,
         nullptr},
        {"redirect is not the answer", "1.1.0.0", http_response("302 Found", info("9.9.9")), std::nullopt, nullptr},
        {"answer cut short", "1.1.0.0",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n" + info("9.9.9"),
         std::nullopt, nullptr},
        {"not json", "1.1.0.0", http_response(ok, "1.2.0"), std::nullopt, nullptr},
        {"json array", "1.1.0.0", http_response(ok, R"(["1.2.0", "2021-05-01"])"), std::nullopt, nullptr},
        {"empty object", "1.1.0.0", http_response(ok, "{}"), std::nullopt, nullptr},
        {"version as a number", "1.1.0.0", http_response(ok, R"({"latest_version": 2, "date": "2021-05-01"})"),
         std::nullopt, nullptr},
        {"date missing", "1.1.0.0", http_response(ok, R"({"latest_version": "1.2.0"})"), std::nullopt, nullptr},
        {"date not a text", "1.1.0.0", http_response(ok, R"({"latest_version": "1.2.0", "date": null})"), std::nullopt,
         nullptr},
        {"empty body", "1.1.0.0", http_response(ok, ""), std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server(c.response);
        FakeWindow fake(QString::fromLatin1(c.local_version));
        TesviraUpdater *updater = start_check(fake, server.base_url());
        ASSERT_TRUE(wait_for_answer_handled(updater));

        EXPECT_TRUE(server.request.startsWith("GET /api/releases/info HTTP/1.1\r\n")) << server.request.constData();
        EXPECT_EQ(updater->latest_version, c.latest);
        if (c.shown_version) {
            const QString version = QString::fromLatin1(c.shown_version);
            EXPECT_FALSE(fake.banner->isHidden());
            EXPECT_EQ(fake.banner->text(), expected_banner(server.base_url() + "/releases/" + version, version));
        } else {
            EXPECT_TRUE(fake.banner->isHidden());
            EXPECT_EQ(fake.banner->text(), placeholder);
        }
    }
}

// What a label shows of a rich text, and where its links point.
struct RenderedLink {
    QString plain_text;
    QStringList hrefs;
};

// Lets Qt's own rich-text parser decide what is markup. Escaped text turns up literally in
// plain_text, while an injected link would add its own address to hrefs.
RenderedLink render(const QString &rich_text)
{
    QTextDocument document;
    document.setHtml(rich_text);
    RenderedLink rendered{document.toPlainText(), {}};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                rendered.hrefs << it.fragment().charFormat().anchorHref();
    return rendered;
}

TEST(Updater, ServerTextCannotInjectMarkupOrRedirectTheLink)
{
    const QString base = QStringLiteral("https://updates.test/api");
    struct Case {
        const char *name;
        QString version;
        QString encoded;  // the version as the link's last path segment
    };
    // The slash becomes %2F, so "../../elsewhere/1.2" stays one path segment and cannot climb out
    // of /releases/.
    const Case cases[] = {
        {"plain", "1.2.0", "1.2.0"},
        {"markup", R"(1.2<img src="x"><a href="https://elsewhere.test">y</a>)",
         "1.2%3Cimg%20src%3D%22x%22%3E%3Ca%20href%3D%22https%3A%2F%2Felsewhere.test%22%3Ey%3C%2Fa%3E"},
        {"attribute break-out", R"(1"><a href="https://elsewhere.test)",
         "1%22%3E%3Ca%20href%3D%22https%3A%2F%2Felsewhere.test"},
        {"path climbing", "../../elsewhere/1.2", "..%2F..%2Felsewhere%2F1.2"},
        {"query and fragment", "1.2?x=1#y", "1.2%3Fx%3D1%23y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedLink rendered = render(TesviraUpdater::banner_text(base, c.version));
        EXPECT_EQ(rendered.plain_text, "New Version " + c.version + " is available!");
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(rendered.hrefs.size(), 1);
        EXPECT_EQ(rendered.hrefs.first(), base + "/releases/" + c.encoded);
        // Parsed again as an address: an unencoded "?" or "#" in the version would show up here as
        // a query or fragment.
        const QUrl link(rendered.hrefs.first());
        EXPECT_EQ(link.host(), "updates.test");
        EXPECT_TRUE(link.query().isEmpty());
        EXPECT_TRUE(link.fragment().isEmpty());
    }
}

TEST(Updater, NoServerShowsNothing)
{
    quint16 closed_port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        // The port was free a moment ago and is closed again when probe leaves the block, so a
        // connection to it is refused.
        closed_port = probe.serverPort();
    }
    FakeWindow fake;
    TesviraUpdater *updater = start_check(fake, QStringLiteral("http://127.0.0.1:%1/api").arg(closed_port));
    ASSERT_TRUE(wait_for_answer_handled(updater));
    EXPECT_FALSE(updater->latest_version.has_value());
    EXPECT_TRUE(fake.banner->isHidden());
    EXPECT_EQ(fake.banner->text(), placeholder);
}

TEST(Updater, SlowServerDoesNotHoldTheCallerAndTheBannerComesLater)
{
    // The 300 ms leave time to look at the window before the answer is written.
    CannedServer server(http_response("200 OK", info("1.2.0")), 300);
    FakeWindow fake;
    TesviraUpdater *updater = start_check(fake, server.base_url());

    // Back from the call while the server still holds its answer.
    EXPECT_FALSE(server.answered);
    EXPECT_TRUE(fake.banner->isHidden());
    EXPECT_FALSE(updater->latest_version.has_value());

    // Waits for the banner itself rather than for the reply to vanish, since the banner is what
    // the user sees.
    ASSERT_TRUE(ModalAnswerer::wait_until([&] { return !fake.banner->isHidden(); }));
    EXPECT_TRUE(server.answered);
    EXPECT_EQ(fake.banner->text(), expected_banner(server.base_url() + "/releases/1.2.0", "1.2.0"));
}

}  // namespace
