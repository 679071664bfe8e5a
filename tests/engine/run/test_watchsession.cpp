// The watch session with the real Inkscape: each save gives a round that makes what changed, saves
// during a round give one more, what a save can mend waits for it, and a stop leaves no program and
// no temporary folder behind.
#include "engine/run/watchsession.h"

#include "support/filechecks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

using namespace filechecks;

// Three squares side by side that differ only in id and fill. Changing one argument changes one
// object, so the files a round reports show whether it remade just that one.
QByteArray drawing(const char *a, const char *b, const char *c)
{
    return QStringLiteral(
               "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'>\n"
               "<rect id='a' x='0' y='0' width='30' height='30' fill='%1'/>\n"
               "<rect id='b' x='40' y='0' width='30' height='30' fill='%2'/>\n"
               "<rect id='c' x='80' y='0' width='30' height='30' fill='%3'/>\n</svg>\n")
        .arg(QLatin1String(a), QLatin1String(b), QLatin1String(c))
        .toUtf8();
}

// The programs this test started that still run, by name: none should outlive a session.
QStringList own_children_named(const QString &name)
{
    QStringList found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString folder = it.next();
        const QByteArray stat = read_file(folder + QStringLiteral("/stat"));
        // The command name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the last one marks its end. Entries of /proc without one are skipped.
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Two past the parenthesis skips the space as well: "42 (inkscape) S 7" leaves S, the
        // state, in fields[0] and 7, the parent's id, in fields[1].
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        const QString command = QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
        // A zombie (Z) has already ended and only waits to be reaped, so it does not count. The
        // parent check admits direct children only, which leaves out an Inkscape started by anyone
        // else.
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == ::getpid() && command.contains(name))
            found << it.fileName();
    }
    return found;
}

// Drawing and output live in one folder and TMPDIR points at another, so whatever appears in the
// second was put there as a temporary entry during the test.
class WatchSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both QTemporaryDir members exist before this runs, so they are made under the old
        // TMPDIR; only what comes later lands in temp_root.
        saved_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
        svg = work.filePath(QStringLiteral("drawing.svg"));
        out = work.filePath(QStringLiteral("out"));
        save(drawing("#ff0000", "#00ff00", "#0000ff"));
    }
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    // As most editors save in place: one open, one write, one close.
    void save(const QByteArray &bytes) const
    {
        // The destructor flushes and closes the file, so the whole text is written by the time
        // save returns. A failed assertion leaves only this function, not the test that called it.
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    ExportRequest request(const QString &inkscape = QStringLiteral("/usr/bin/inkscape")) const
    {
        ExportRequest r;
        r.inputfile = svg;
        r.pattern = QStringLiteral("^[abc]$");
        r.outputdir = out;
        r.formats.set(Format::Png);
        r.inkscape_path = inkscape;
        r.threads = 1;
        return r;
    }

    QString png(const char *id) const { return out + QStringLiteral("/PNG/") + QLatin1String(id) + ".png"; }

    // Sorted, so that comparisons do not depend on the order in which a round lists its files.
    QStringList relative(const QStringList &paths) const
    {
        QStringList inside;
        for (const QString &path : paths)
            inside << QDir(out).relativeFilePath(path);
        inside.sort();
        return inside;
    }

    QStringList temp_entries() const
    {
        return QDir(temp_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir temp_root;
    QTemporaryDir work;
    QByteArray saved_tmpdir;
    QString svg;
    QString out;
};

// An upper limit of two minutes for a single wait; a wait returns as soon as its signal comes, so
// only a failing test takes this long.
const int round_ms = 120000;

TEST_F(WatchSessionTest, EachSaveRemakesWhatChangedAndAHalfSavedDrawingWaitsForTheNext)
{
    WatchSession session(request());
    QSignalSpy started(&session, &WatchSession::round_started);
    QSignalSpy finished(&session, &WatchSession::round_finished);
    QSignalSpy refused(&session, &WatchSession::round_refused);
    QSignalSpy ended(&session, &WatchSession::ended);
    // Counts finished rounds from 1, while the spy counts from 0. A refused round is not among
    // them, so result(3) below belongs to the session's fourth round.
    const auto result = [&finished](int round) { return finished.at(round - 1).at(0).value<ExportResult>(); };

    session.start(WatchSession::Begin::WithRound);
    ASSERT_TRUE(finished.wait(round_ms));
    EXPECT_EQ(relative(result(1).files), (QStringList{"PNG/a.png", "PNG/b.png", "PNG/c.png"}));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 3);

    // Only a changes, from red to yellow, so b and c must turn up in kept and not in files.
    save(drawing("#ffff00", "#00ff00", "#0000ff"));
    ASSERT_TRUE(finished.wait(round_ms));
    EXPECT_EQ(relative(result(2).files), QStringList{"PNG/a.png"});
    EXPECT_EQ(result(2).kept.size(), 2);
    EXPECT_TRUE(close_to(QImage(png("a")).pixelColor(15, 15), 255, 255, 0, 8));

    // Half a drawing: the round is refused and the session waits; the next save mends it.
    save("<svg xmlns='http://www.w3.org/2000/svg'><rect id='a'");
    ASSERT_TRUE(refused.wait(round_ms));
    EXPECT_EQ(refused.at(0).at(0).value<Refusal>(), Refusal::Unreadable);
    // The third argument tells whether the session goes on waiting for a save; it is false in the
    // cases further down where the session ends.
    EXPECT_TRUE(refused.at(0).at(2).toBool());
    // Against the last drawing that could be read only c differs, so just c.png is due: the
    // refused round in between must not make everything count as changed.
    save(drawing("#ffff00", "#00ff00", "#00ffff"));
    ASSERT_TRUE(finished.wait(round_ms));
    EXPECT_EQ(relative(result(3).files), QStringList{"PNG/c.png"});
    // Three finished rounds and the refused one.
    EXPECT_EQ(session.rounds(), 4);
    EXPECT_EQ(ended.size(), 0);

    // Nothing happens while nothing is saved; a shell waits loaded for the next save.
    QTest::qWait(1000);
    EXPECT_EQ(finished.size(), 3);
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(own_children_named(QStringLiteral("inkscape")).size(), 1);
    EXPECT_EQ(temp_entries().filter(QRegularExpression(QStringLiteral("^TESVIRA_TEMP_"))).size(), 1);

    // With no round running, stop ends the session before it returns, so ended is checked without
    // a wait.
    session.stop();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(session.is_ended());
    EXPECT_EQ(temp_entries(), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([] { return own_children_named(QStringLiteral("inkscape")).isEmpty(); }, 5000));
    // The fill of a changes here, which would start a round if the file were still watched.
    save(drawing("#000000", "#00ff00", "#00ffff"));
    QTest::qWait(1000);
    EXPECT_EQ(finished.size(), 3) << "a round after the stop";
}

TEST_F(WatchSessionTest, SavesDuringARoundGiveOneMoreAndAStopCancelsARunningRound)
{
    // One program per file, each a second late: a round lasts long enough to save during it.
    const QString slow = work.filePath(QStringLiteral("slow-inkscape"));
    QFile script(slow);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // exec puts Inkscape in the shell's place under the same process id, so it remains a direct
    // child of the test and own_children_named can find it.
    script.write("#!/bin/sh\nsleep 1\nexec /usr/bin/inkscape \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ExportRequest r = request(slow);
    r.render_mode = RenderMode::PerObject;
    WatchSession session(r);
    QSignalSpy started(&session, &WatchSession::round_started);
    QSignalSpy finished(&session, &WatchSession::round_finished);
    QSignalSpy ended(&session, &WatchSession::ended);
    session.start(WatchSession::Begin::OnNextSave);
    QTest::qWait(500);
    EXPECT_EQ(started.size(), 0) << "a round before any save";

    save(drawing("#ffff00", "#00ff00", "#0000ff"));
    ASSERT_TRUE(started.wait(round_ms));
    // Three saves while the round runs: one more round, of the drawing as the last save left it.
    for (const char *c : {"#111111", "#222222", "#00ffff"}) {
        save(drawing("#ffff00", "#00ff00", c));
        // The pause runs the event loop, so each save can be noticed by itself. The three take
        // about 150 ms, well within the second that every program start sleeps.
        QTest::qWait(50);
    }
    EXPECT_TRUE(session.is_exporting());
    // Waits for the count, since finished.wait would already return at the end of the first round.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, round_ms));
    // Time for a surplus third round to show itself before the counts are checked.
    QTest::qWait(1500);
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(finished.size(), 2);
    // The output holds the last colour, #00ffff; a and b are as the first round made them and are
    // not made again.
    EXPECT_EQ(relative(finished.at(1).at(0).value<ExportResult>().files), QStringList{"PNG/c.png"});
    EXPECT_TRUE(close_to(QImage(png("c")).pixelColor(15, 15), 0, 255, 255, 8));

    // Stopped during a round: the round is cancelled and says so, then the session ends.
    save(drawing("#000000", "#00ff00", "#00ffff"));
    ASSERT_TRUE(started.wait(round_ms));
    // Unlike a stop between rounds, this one returns with the session still open; ended follows
    // from the event loop once the cancelled round has reported through finished.
    session.stop();
    EXPECT_EQ(ended.size(), 0) << "ended before the round";
    ASSERT_TRUE(ended.wait(round_ms));
    ASSERT_EQ(finished.size(), 3);
    EXPECT_TRUE(finished.at(2).at(0).value<ExportResult>().cancelled);
    EXPECT_EQ(temp_entries(), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([] { return own_children_named(QStringLiteral("inkscape")).isEmpty(); }, 5000));
}

TEST_F(WatchSessionTest, WhatNoSaveMendsEndsTheSessionAtItsFirstRound)
{
    struct Case {
        const char *name;
        QString pattern;
        QString drawing;
        QString inkscape;
        // None marks a case whose refusal code is not compared; that it is refused and ends the
        // session is still checked.
        Refusal refusal;
    };
    const Case cases[] = {
        {"a pattern that is no expression", QStringLiteral("(["), svg, QStringLiteral("/usr/bin/inkscape"),
         Refusal::BadPattern},
        {"no such drawing", QStringLiteral("^a$"), work.filePath(QStringLiteral("typo.svg")),
         QStringLiteral("/usr/bin/inkscape"), Refusal::InputMissing},
        {"no such program", QStringLiteral("^a$"), svg, work.filePath(QStringLiteral("no-inkscape")), Refusal::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest r = request(c.inkscape);
        r.pattern = c.pattern;
        r.inputfile = c.drawing;
        WatchSession session(r);
        QSignalSpy refused(&session, &WatchSession::round_refused);
        QSignalSpy ended(&session, &WatchSession::ended);
        session.start(WatchSession::Begin::WithRound);
        // Checked without a wait: the refusal and the end both arrive inside start, which is why
        // the spies are connected before it.
        ASSERT_EQ(refused.size(), 1);
        if (c.refusal != Refusal::None) {
            EXPECT_EQ(refused.at(0).at(0).value<Refusal>(), c.refusal);
        }
        EXPECT_FALSE(refused.at(0).at(2).toBool());
        EXPECT_EQ(ended.size(), 1);
        EXPECT_TRUE(QTest::qWaitFor([] { return own_children_named(QStringLiteral("inkscape")).isEmpty(); }, 5000));
        // The session object is still alive here, so the folder must be gone through the session's
        // end and not through its destructor.
        EXPECT_EQ(temp_entries(), QStringList());
    }
}

// waits_for_save is called without a session, so the rule is tested on exceptions alone, with no
// drawing or Inkscape needed.
TEST(WatchSession, ALaterSaveMendsADrawingProblemAndNothingElse)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        bool first_round;
        bool waits;
    };
    const QString text = QStringLiteral("why");
    // A missing drawing shows why the round matters: at the first round it ends the session, later
    // it waits, as a save can bring the file back. Pattern, program and output problems are tried
    // with first_round false and still must not wait.
    const Case cases[] = {
        {"unreadable", [&] { throw TesviraParseError(text); }, true, true},
        {"no match", [&] { throw TesviraNoMatchError(text); }, true, true},
        {"names clash", [&] { throw TesviraNameClashError(text); }, true, true},
        {"missing at the first round", [&] { throw TesviraFileNotFoundError(text, Refusal::InputMissing); }, true,
         false},
        {"missing later", [&] { throw TesviraFileNotFoundError(text, Refusal::InputMissing); }, false, true},
        {"not a file later", [&] { throw TesviraFileNotFoundError(text, Refusal::InputNotFile); }, false, true},
        {"not a file at the first round", [&] { throw TesviraFileNotFoundError(text, Refusal::InputNotFile); }, true,
         false},
        {"bad pattern", [&] { throw TesviraPatternError(text); }, false, false},
        {"no program", [&] { throw TesviraToolMissingError(text, Refusal::Tool); }, false, false},
        {"program without code", [&] { throw TesviraLaunchError(text); }, false, false},
        {"output folder", [&] { throw TesviraOutputFolderError(text, Refusal::OutputNotUsable); }, false, false},
        {"a file not written", [&] { throw TesviraFileError(text); }, false, false},
    };
    for (const Case &c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const BaseTesviraException &error) {
            EXPECT_EQ(WatchSession::waits_for_save(error, c.first_round), c.waits) << c.name;
        }
    }
}

}  // namespace
