// The headless command's incremental runs and its watch, as a user runs them: the built binary, real
// Inkscape on a drawing of three squares, PNG only, and a stand-in Inkscape where a round has to hang.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace headless;

// Three squares of 20 x 20 side by side, each of its own colour.
QByteArray drawing(const char *a, const char *b, const char *c)
{
    return QStringLiteral(
               "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='20' viewBox='0 0 100 20'>\n"
               "  <rect id='a' x='0' y='0' width='20' height='20' fill='%1'/>\n"
               "  <rect id='b' x='40' y='0' width='20' height='20' fill='%2'/>\n"
               "  <rect id='c' x='80' y='0' width='20' height='20' fill='%3'/>\n"
               "</svg>\n")
        .arg(QLatin1String(a), QLatin1String(b), QLatin1String(c))
        .toUtf8();
}

// A save by rename, as Inkscape and most editors save: a new file takes the drawing's name.
void save_by_rename(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".saving");
    write_file(temporary, bytes);
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

// The centre pixel of a square's PNG, or an invalid colour when the file is not a 20 x 20 PNG.
QColor colour_of(const QString &png)
{
    const QImage image(png, "PNG");
    if (image.size() != QSize(20, 20))
        return QColor();
    return QColor(image.pixel(10, 10));
}

// What tells a file left alone from one made again with the same bytes.
struct Identity {
    qint64 inode = -1;
    qint64 modified_ns = -1;
    bool operator==(const Identity &other) const { return inode == other.inode && modified_ns == other.modified_ns; }
};

Identity identity_of(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {static_cast<qint64>(status.st_ino),
            static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

QStringList sorted_strings(const QJsonValue &array)
{
    QStringList texts;
    for (const QJsonValue &value : array.toArray())
        texts << value.toString();
    texts.sort();
    return texts;
}

// Standard error of a running command, read as it comes.
class Watching
{
public:
    explicit Watching(QProcess *process) : process(process) {}

    // Waits until what the command said holds, or the guard against a hang runs out.
    bool until(const std::function<bool(const QString &)> &holds, int guard_ms = 120000)
    {
        QDeadlineTimer deadline(guard_ms);
        while (!holds(said) && !deadline.hasExpired()) {
            process->waitForReadyRead(100);
            said += QString::fromLocal8Bit(process->readAllStandardError());
            if (process->state() == QProcess::NotRunning) {
                said += QString::fromLocal8Bit(process->readAllStandardError());
                break;
            }
        }
        return holds(said);
    }
    // The rounds whose summary has been printed.
    int rounds() const { return said.count(QRegularExpression(QStringLiteral("(^|\\n)\\d+ files? made in "))); }
    bool until_rounds(int count)
    {
        return until([this, count](const QString &) { return rounds() >= count; });
    }
    // Lets a while pass in which the command may say more.
    void idle(int ms)
    {
        until([](const QString &) { return false; }, ms);
    }

    QProcess *process;
    QString said;
};

const QStringList pngs{"PNG/", "PNG/a.png", "PNG/b.png", "PNG/c.png"};

// What the output folder holds, the manifest aside: the files asked for and nothing half made.
QStringList outputs(const QString &folder)
{
    QStringList found = entries(folder);
    found.removeAll(QStringLiteral(".tesvira-manifest.json"));
    return found;
}

TEST(HeadlessIncremental, FlagsThatMakeNoSenseTogetherAreRefused)
{
    struct Case {
        QStringList arguments;
        const char *err;
    };
    const Case cases[] = {
        {{"--watch", "--list"}, "tesvira: error: '--list' exports nothing: it cannot be given with '--watch'"},
        {{"--list", "--changed-only"},
         "tesvira: error: '--list' exports nothing: it cannot be given with '--changed-only'"},
        {{"--list", "--prune"}, "tesvira: error: '--list' exports nothing: it cannot be given with '--prune'"},
        {{"--watch", "--json"}, "tesvira: error: '--watch' runs until it is stopped and prints no report at the end"},
        {{"--no-manifest", "--changed-only"},
         "tesvira: error: '--changed-only' needs the manifest: it cannot be given with '--no-manifest'"},
        {{"--no-manifest", "--prune"}, "'--prune' needs the manifest"},
        {{"--no-manifest", "--watch"}, "'--watch' needs the manifest"},
        {{"--no-manifest", "--manifest", "m.json"}, "'--manifest' needs the manifest"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        write_file(box.work() + "/drawing.svg", drawing("red", "green", "blue"));
        const Outcome outcome = box.run(QStringList{"drawing.svg", "-p", "^a$", "--png", "-o", "out"} + c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.status, 2) << name << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith("usage: tesvira ")) << name;
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.err))) << name << "\n" << outcome.err.toStdString();
        EXPECT_EQ(entries(box.work()), QStringList{"drawing.svg"}) << name;
    }

    Sandbox box;
    const Outcome help = box.run({"--help"});
    const QString flowed = help.out.simplified();
    for (const char *text : {"--changed-only", "--prune", "--watch", "(.tesvira-manifest.json)", "until Ctrl-C",
                             "skipped", "stale", "manifest_warning"})
        EXPECT_TRUE(flowed.contains(QLatin1String(text))) << text;
}

TEST(HeadlessIncremental, TheManifestGoesWhereTheUserSaysOrNowhere)
{
    Sandbox box;
    write_file(box.work() + "/drawing.svg", drawing("red", "green", "blue"));
    const QStringList run{"drawing.svg", "-p", "^[ab]$", "--png", "--json", "-q"};

    const Outcome none = box.run(run + QStringList{"-o", "web", "--no-manifest"});
    ASSERT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_EQ(entries(box.work() + "/web"), (QStringList{"PNG/", "PNG/a.png", "PNG/b.png"}));

    const Outcome placed = box.run(run + QStringList{"-o", "out", "--manifest", "kept/out.json"});
    ASSERT_EQ(placed.status, 0) << placed.err.toStdString();
    EXPECT_EQ(entries(box.work() + "/out"), (QStringList{"PNG/", "PNG/a.png", "PNG/b.png"}));
    const QJsonObject listed = QJsonDocument::fromJson(filechecks::read_file(box.work() + "/kept/out.json")).object();
    EXPECT_EQ(listed.value("files").toObject().keys(), (QStringList{"PNG/a.png", "PNG/b.png"}));
    // The next run of changed objects reads it there.
    const Outcome again = box.run(run + QStringList{"-o", "out", "--manifest", "kept/out.json", "--changed-only"});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(again.out.toUtf8()).object().value("files").toArray(), QJsonArray());
    EXPECT_EQ(entries(box.work() + "/kept"), QStringList{"out.json"});
}

TEST(HeadlessIncremental, TwoRunsIntoOneFolderAtOnceKeepBothRunsEntries)
{
    Sandbox box;
    write_file(box.work() + "/drawing.svg", drawing("red", "green", "blue"));
    QDir(box.work()).mkpath("out");
    // Held here while both runs start: each compares only after the other has, and both write after
    // both have read the manifest, as two runs started together do.
    const QByteArray lock_path = QFile::encodeName(box.work() + "/out/.tesvira-manifest.lock");
    const int held = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::unique_ptr<QProcess> first(box.start({"drawing.svg", "-p", "^a$", "--png", "--pdf", "-o", "out"}));
    std::unique_ptr<QProcess> second(box.start({"drawing.svg", "-p", "^[bc]$", "--png", "--pdf", "-o", "out"}));
    QString first_err;
    QString second_err;
    const QString waiting = "tesvira: waiting for another run writing into this folder\n";
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        first->waitForReadyRead(100);
        second->waitForReadyRead(100);
        first_err += QString::fromLocal8Bit(first->readAllStandardError());
        second_err += QString::fromLocal8Bit(second->readAllStandardError());
        if (first_err.contains(waiting) && second_err.contains(waiting))
            break;
    }
    EXPECT_TRUE(first_err.contains(waiting)) << first_err.toStdString();
    EXPECT_TRUE(second_err.contains(waiting)) << second_err.toStdString();
    ::unlink(lock_path.constData());
    ::close(held);
    const Outcome one = Sandbox::finish(*first);
    const Outcome other = Sandbox::finish(*second);
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    ASSERT_EQ(other.status, 0) << other.err.toStdString();
    EXPECT_EQ(one.err.count(waiting) + first_err.count(waiting), 1);

    const QJsonObject manifest =
        QJsonDocument::fromJson(filechecks::read_file(box.work() + "/out/.tesvira-manifest.json")).object();
    EXPECT_EQ(manifest.value("files").toObject().keys(),
              (QStringList{"PDF/a.pdf", "PDF/b.pdf", "PDF/c.pdf", "PNG/a.png", "PNG/b.png", "PNG/c.png"}));
    EXPECT_FALSE(QFileInfo::exists(lock_path));
    // So the next run of changed objects makes nothing.
    const Outcome next = box.run(
        {"drawing.svg", "-p", "^[abc]$", "--png", "--pdf", "-o", "out", "--changed-only", "--json", "-q"});
    EXPECT_EQ(QJsonDocument::fromJson(next.out.toUtf8()).object().value("files").toArray(), QJsonArray())
        << next.out.toStdString();
}

// What was left alone, what is stale and what was pruned is said in the summary and in the JSON
// report.
TEST(HeadlessIncremental, ReportsSayWhatWasLeftAloneAndWhatIsStale)
{
    Sandbox box;
    const QString svg = box.work() + "/drawing.svg";
    const QString out = box.work() + "/out/";
    write_file(svg, drawing("#ff0000", "#00ff00", "#0000ff"));
    const QStringList all{"drawing.svg", "-p", "^[abc]$", "--png", "-o", "out", "--json"};
    const auto report_of = [](const Outcome &outcome) {
        return QJsonDocument::fromJson(outcome.out.toUtf8()).object();
    };

    const Outcome full = box.run(all + QStringList{"-q"});
    ASSERT_EQ(full.status, 0) << full.err.toStdString();
    const QJsonObject first = report_of(full);
    EXPECT_EQ(sorted_strings(first.value("files")), (QStringList{"PNG/a.png", "PNG/b.png", "PNG/c.png"}));
    for (const char *key : {"kept", "skipped", "stale"})
        EXPECT_EQ(first.value(key).toArray(), QJsonArray()) << key << "\n" << full.out.toStdString();
    EXPECT_EQ(first.value("pruned"), QJsonValue(false));
    EXPECT_FALSE(first.contains("manifest_warning"));

    // One square changed: only its file is made; the summary's first line is as ever.
    write_file(svg, drawing("#ff0000", "#00ff00", "#ffff00"));
    const Identity a_before = identity_of(out + "PNG/a.png");
    const Identity b_before = identity_of(out + "PNG/b.png");
    const Outcome one = box.run(all + QStringList{"--changed-only"});
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    const QJsonObject changed = report_of(one);
    EXPECT_EQ(sorted_strings(changed.value("files")), QStringList{"PNG/c.png"}) << one.out.toStdString();
    EXPECT_EQ(sorted_strings(changed.value("kept")), (QStringList{"PNG/a.png", "PNG/b.png"}));
    EXPECT_EQ(changed.value("skipped").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_TRUE(
        one.err.contains(QRegularExpression("(^|\\n)1 file made in " + QRegularExpression::escape(out.chopped(1))
                                            + " in [0-9.]+s: 3 objects, 0 warnings, 0 failures\\n")))
        << one.err.toStdString();
    EXPECT_TRUE(one.err.contains("\n2 objects skipped: their files were up to date (2 files left as they were)\n"))
        << one.err.toStdString();
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/c.png"), 255, 255, 0, 8));
    EXPECT_TRUE(identity_of(out + "PNG/a.png") == a_before);
    EXPECT_TRUE(identity_of(out + "PNG/b.png") == b_before);

    // An object no longer selected: its file is stale, listed and kept until --prune (which needs
    // no --changed-only) deletes it.
    const QStringList two{"drawing.svg", "-p", "^[ab]$", "--png", "-o", "out", "--json"};
    const Outcome listed = box.run(two + QStringList{"--changed-only"});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(report_of(listed).value("stale").toArray(), QJsonArray{"PNG/c.png"}) << listed.out.toStdString();
    EXPECT_EQ(report_of(listed).value("pruned"), QJsonValue(false));
    EXPECT_TRUE(
        listed.err.contains("\n1 stale file, of objects no longer selected (--prune deletes them):\n"
                            "  PNG/c.png\n"))
        << listed.err.toStdString();
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/c.png"), 255, 255, 0, 8));

    const Outcome pruned = box.run(two + QStringList{"--prune"});
    ASSERT_EQ(pruned.status, 0) << pruned.err.toStdString();
    EXPECT_EQ(report_of(pruned).value("stale").toArray(), QJsonArray{"PNG/c.png"}) << pruned.out.toStdString();
    EXPECT_EQ(report_of(pruned).value("pruned"), QJsonValue(true));
    EXPECT_TRUE(pruned.err.contains("\n1 stale file deleted, of objects no longer selected:\n  PNG/c.png\n"))
        << pruned.err.toStdString();
    EXPECT_EQ(outputs(out), (QStringList{"PNG/", "PNG/a.png", "PNG/b.png"}));

    // A damaged manifest is not trusted: said, and everything made again.
    write_file(out + ".tesvira-manifest.json", "{\"not\": \"a manifest\"");
    const Outcome damaged = box.run(two + QStringList{"--changed-only"});
    ASSERT_EQ(damaged.status, 0) << damaged.err.toStdString();
    const QJsonObject again = report_of(damaged);
    EXPECT_FALSE(again.value("manifest_warning").toString().isEmpty()) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.err.contains("\ntesvira: warning: " + again.value("manifest_warning").toString() + "\n"))
        << damaged.err.toStdString();
    EXPECT_EQ(sorted_strings(again.value("files")), (QStringList{"PNG/a.png", "PNG/b.png"}));
    EXPECT_EQ(again.value("skipped").toArray(), QJsonArray());
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

TEST(HeadlessIncremental, WatchExportsWhatChangedOnEverySaveUntilInterrupted)
{
    Sandbox box;
    const QString svg = box.work() + "/drawing.svg";
    const QString out = box.work() + "/out/";
    write_file(svg, drawing("#ff0000", "#00ff00", "#0000ff"));
    std::unique_ptr<QProcess> process(box.start({"drawing.svg", "-p", "^[abc]$", "--png", "-o", "out", "--watch"}));
    Watching watch(process.get());

    ASSERT_TRUE(watch.until_rounds(1)) << watch.said.toStdString();
    ASSERT_TRUE(watch.until([](const QString &said) { return said.contains("tesvira: watching "); }))
        << watch.said.toStdString();
    EXPECT_TRUE(watch.said.contains("\n3 files made in ")) << watch.said.toStdString();
    EXPECT_EQ(outputs(out), pngs);
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/a.png"), 255, 0, 0, 8));

    // A save in a burst of writes in place: one round, which makes the one square that changed.
    const Identity b_first = identity_of(out + "PNG/b.png");
    const Identity c_first = identity_of(out + "PNG/c.png");
    {
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = drawing("#ffff00", "#00ff00", "#0000ff");
        for (int at = 0; at < bytes.size(); at += 64) {
            file.write(bytes.mid(at, 64));
            file.flush();
            QThread::msleep(20);
        }
    }
    ASSERT_TRUE(watch.until_rounds(2)) << watch.said.toStdString();
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/a.png"), 255, 255, 0, 8));
    // The other squares are left alone.
    EXPECT_TRUE(watch.said.contains("\n1 file made in ")) << watch.said.toStdString();
    EXPECT_TRUE(identity_of(out + "PNG/b.png") == b_first);
    EXPECT_TRUE(identity_of(out + "PNG/c.png") == c_first);

    // A save by rename, as editors save: the watch still follows the drawing.
    const Identity a_second = identity_of(out + "PNG/a.png");
    save_by_rename(svg, drawing("#ffff00", "#ff00ff", "#0000ff"));
    ASSERT_TRUE(watch.until_rounds(3)) << watch.said.toStdString();
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/b.png"), 255, 0, 255, 8));
    EXPECT_TRUE(identity_of(out + "PNG/a.png") == a_second);
    EXPECT_TRUE(identity_of(out + "PNG/c.png") == c_first);

    // A drawing saved half-way waits for the next save with one line, and the watch goes on.
    save_by_rename(svg, "<svg xmlns='http://www.w3.org/2000/svg'><rect id='a'");
    ASSERT_TRUE(watch.until([](const QString &said) { return said.contains("; waiting for the next save\n"); }))
        << watch.said.toStdString();
    EXPECT_TRUE(
        watch.said.contains(QRegularExpression("\ntesvira: not exported: [^\\n]*drawing\\.svg[^\\n]*; "
                                               "waiting for the next save\\n")))
        << watch.said.toStdString();
    save_by_rename(svg, drawing("#ffff00", "#ff00ff", "#00ffff"));
    ASSERT_TRUE(watch.until_rounds(4)) << watch.said.toStdString();
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/c.png"), 0, 255, 255, 8));

    // Every save gave one round, and nothing happens while nothing is saved.
    watch.idle(1500);
    EXPECT_EQ(watch.rounds(), 4) << watch.said.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(process->processId()), SIGINT);
    const Outcome ended = Sandbox::finish(*process);
    EXPECT_EQ(ended.status, 130) << (watch.said + ended.err).toStdString();
    EXPECT_TRUE(ended.err.contains("tesvira: interrupted: stopped watching " + svg)) << ended.err.toStdString();
    EXPECT_EQ(outputs(out), pngs);
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

// The Inkscape shells a command started, oldest first: the pid of each, which the program keeps
// (the counting wrapper execs it).
QStringList shell_starts(const QString &starts)
{
    QStringList pids;
    const QString text = QString::fromUtf8(filechecks::read_file(starts));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QStringLiteral("--shell")))
            pids << line.section(QLatin1Char(' '), 0, 0);
    }
    return pids;
}

QStringList running(const QStringList &pids)
{
    QStringList left;
    for (const QString &pid : pids) {
        if (!process_gone(pid))
            left << pid;
    }
    return left;
}

bool within(const std::function<bool()> &holds, int guard_ms = 120000)
{
    QDeadlineTimer deadline(guard_ms);
    while (!holds() && !deadline.hasExpired())
        QThread::msleep(50);
    return holds();
}

TEST(HeadlessIncremental, WatchRoundsTakeTheShellLoadedWhileWaitingAndAStopEndsIt)
{
    Sandbox box;
    const QString svg = box.work() + "/drawing.svg";
    const QString out = box.work() + "/out/";
    const QString starts = box.work() + "/starts";
    const QString counting = box.bin() + "/counting-inkscape";
    write_file(counting, ("#!/bin/sh\necho \"$$ $*\" >> '" + starts + "'\nexec /usr/bin/inkscape \"$@\"\n").toUtf8(),
               true);
    write_file(svg, drawing("#ff0000", "#00ff00", "#0000ff"));
    // One worker: a round that makes files uses one shell, so every start can be accounted for.
    std::unique_ptr<QProcess> process(box.start(
        {"drawing.svg", "-p", "^[abc]$", "--png", "-o", "out", "--watch", "-j", "1", "--inkscape", counting}));
    Watching watch(process.get());
    ASSERT_TRUE(watch.until_rounds(1)) << watch.said.toStdString();

    // Before each save a shell is already loading; the round takes it (it quits with the round) and
    // starts none of its own, and the next one loads after it.
    struct Save {
        QByteArray bytes;
        const char *png;
        int r, g, b;
    };
    const Save saves[] = {{drawing("#ffff00", "#00ff00", "#0000ff"), "PNG/a.png", 255, 255, 0},
                          {drawing("#ffff00", "#ff00ff", "#0000ff"), "PNG/b.png", 255, 0, 255}};
    int round = 1;
    for (const Save &save : saves) {
        SCOPED_TRACE(save.png);
        ASSERT_TRUE(within([&] {
            return shell_starts(starts).size() == round + 1 && running(shell_starts(starts)).size() == 1;
        })) << "no one shell loaded while waiting: "
            << shell_starts(starts).join(' ').toStdString();
        const QString waiting = running(shell_starts(starts)).first();
        save_by_rename(svg, save.bytes);
        ASSERT_TRUE(watch.until_rounds(++round)) << watch.said.toStdString();
        EXPECT_TRUE(watch.said.contains("\n1 file made in ")) << watch.said.toStdString();
        EXPECT_TRUE(filechecks::close_to(colour_of(out + save.png), save.r, save.g, save.b, 8));
        EXPECT_TRUE(within([&] { return process_gone(waiting); }, 10000))
            << "the round did not take " << waiting.toStdString();
        ASSERT_TRUE(within([&] { return shell_starts(starts).size() == round + 1; }));
        watch.idle(500);
        EXPECT_EQ(shell_starts(starts).size(), round + 1) << "the round started a shell of its own";
    }
    EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/c.png"), 0, 0, 255, 8));

    // Stopped while idle: the loaded shell and the watch's folder for its messages go too.
    const QStringList loaded = running(shell_starts(starts));
    ASSERT_EQ(loaded.size(), 1) << shell_starts(starts).join(' ').toStdString();
    const QString waiting = loaded.first();
    const QStringList idle_tmp = entries(box.tmp());
    EXPECT_EQ(idle_tmp.filter(QRegularExpression("^TESVIRA_TEMP_\\w+/$")).size(), 1)
        << idle_tmp.join(' ').toStdString();
    ::kill(static_cast<pid_t>(process->processId()), SIGINT);
    const Outcome ended = Sandbox::finish(*process);
    EXPECT_EQ(ended.status, 130) << (watch.said + ended.err).toStdString();
    EXPECT_TRUE(process_gone(waiting)) << "the loaded shell " << waiting.toStdString() << " still runs";
    EXPECT_EQ(entries(box.tmp()), QStringList());
}

TEST(HeadlessIncremental, SignalDuringARoundEndsTheWatchAndKeepsWhatWasMade)
{
    for (const StopSignal &c : stop_signals) {
        SCOPED_TRACE(c.said);
        Sandbox box;
        const QString svg = box.work() + "/drawing.svg";
        const QString out = box.work() + "/out/";
        write_file(svg, drawing("#ff0000", "#00ff00", "#0000ff"));
        // One program per file: the stalled round's own program hangs, not a shell loaded before it.
        std::unique_ptr<QProcess> process(box.start({"drawing.svg", "-p", "^[abc]$", "--png", "-o", "out", "--watch",
                                                     "--render", "per-object", "--inkscape", box.stalling_inkscape()}));
        Watching watch(process.get());
        ASSERT_TRUE(watch.until_rounds(1)) << watch.said.toStdString();

        // The next round hangs in Inkscape until the signal ends it.
        box.stall();
        save_by_rename(svg, drawing("#ffff00", "#00ff00", "#0000ff"));
        QDeadlineTimer deadline(120000);
        while (box.standin_pids().isEmpty() && !deadline.hasExpired())
            QThread::msleep(100);
        const QStringList pids = box.standin_pids();
        ASSERT_FALSE(pids.isEmpty()) << watch.said.toStdString();
        ::kill(static_cast<pid_t>(process->processId()), c.signal_number);
        const Outcome ended = Sandbox::finish(*process);
        EXPECT_EQ(ended.status, c.status) << (watch.said + ended.err).toStdString();
        EXPECT_TRUE(ended.err.contains(
            QStringLiteral("tesvira: %1: stopped; what was finished is kept").arg(QLatin1String(c.said))))
            << ended.err.toStdString();
        EXPECT_TRUE(ended.err.contains("0 files made")) << ended.err.toStdString();
        for (const QString &pid : pids)
            EXPECT_TRUE(process_gone(pid)) << "stand-in " << pid.toStdString() << " still runs";
        EXPECT_EQ(entries(box.tmp()), QStringList());
        // The first round's files stay whole; the stopped round left nothing half made.
        QStringList left = outputs(out);
        left.removeAll(QStringLiteral("tesvira.log"));
        EXPECT_EQ(left, pngs);
        EXPECT_TRUE(filechecks::close_to(colour_of(out + "PNG/a.png"), 255, 0, 0, 8));
    }
}

}  // namespace
