// A cache folder shared by runs on "other machines" (another home, temporary folder, checkout and
// output folder): a run that finds every file there starts neither Inkscape nor Ghostscript and writes
// the first run's tree byte for byte; shards of the objects made at once into one cache, and then a
// run of every object that only assembles, give the tree a single run gives.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace headless;

const QStringList formats{QStringLiteral("--png"),  QStringLiteral("--pdf"),      QStringLiteral("--eps"),
                          QStringLiteral("--svg"),  QStringLiteral("--booklet"),  QStringLiteral("--with-zip"),
                          QStringLiteral("--json"), QStringLiteral("--overview"), QStringLiteral("--preset"),
                          QStringLiteral("ios")};

// Programs as installed on every machine: the same path and bytes. Each start is noted in the file
// the machine's STARTS names, then the real program runs.
class Programs
{
public:
    Programs()
    {
        for (const auto &[name, real] :
             {std::pair<const char *, const char *>{"inkscape", "/usr/bin/inkscape"}, {"gs", "/usr/bin/gs"}})
            write_file(bin.filePath(QLatin1String(name)),
                       QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> \"$STARTS\"\nexec %2 \"$@\"\n")
                           .arg(QLatin1String(name), QLatin1String(real))
                           .toUtf8(),
                       true);
    }
    QStringList arguments() const
    {
        return {QStringLiteral("--inkscape"), bin.filePath(QStringLiteral("inkscape")), QStringLiteral("--ghostscript"),
                bin.filePath(QStringLiteral("gs"))};
    }

private:
    QTemporaryDir bin;
};

// A machine: a sandbox of its own, with the drawing checked out at a place of its own.
struct Machine {
    explicit Machine(const QString &checkout)
    {
        sandbox.environment.insert(QStringLiteral("HOME"), sandbox.config());
        sandbox.environment.insert(QStringLiteral("STARTS"), sandbox.tmp() + QStringLiteral("/../starts"));
        sandbox.environment.remove(QStringLiteral("SOURCE_DATE_EPOCH"));
        drawing = sandbox.work() + QLatin1Char('/') + checkout + QStringLiteral("/artwork.svg");
        const QDir example(QStringLiteral(TESVIRA_SOURCE_DIR "/examples/ci"));
        for (const char *file : {"artwork.svg", "images/mark.png"}) {
            const QString target = QFileInfo(drawing).path() + QLatin1Char('/') + QLatin1String(file);
            QDir().mkpath(QFileInfo(target).path());
            EXPECT_TRUE(QFile::copy(example.filePath(QLatin1String(file)), target)) << target.toStdString();
        }
    }
    QStringList line(const Programs &programs, const QStringList &more) const
    {
        return QStringList{drawing, QStringLiteral("-p"), QStringLiteral("^badge-"), QStringLiteral("-o"),
                           QStringLiteral("out")}
               + formats + programs.arguments() + more;
    }
    QStringList starts(const char *program) const
    {
        const QString notes = QString::fromUtf8(filechecks::read_file(sandbox.tmp() + QStringLiteral("/../starts")));
        QStringList found;
        for (const QString &start : notes.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (start.startsWith(QLatin1String(program) + QLatin1Char(' ')))
                found << start;
        return found;
    }
    QString out() const { return sandbox.work() + QStringLiteral("/out"); }

    Sandbox sandbox;
    QString drawing;
};

// The booklets in an output folder.
QStringList booklets(const QString &out)
{
    QStringList found;
    for (const QString &name : QDir(out + QStringLiteral("/BOOKLET")).entryList(QDir::Files))
        found << out + QStringLiteral("/BOOKLET/") + name;
    return found;
}

QJsonObject report_of(const Outcome &outcome) { return QJsonDocument::fromJson(outcome.out.toUtf8()).object(); }

QStringList strings(const QJsonValue &list)
{
    QStringList found;
    for (const QJsonValue &value : list.toArray())
        found << value.toString();
    return found;
}

bool record_of_the_run(const QString &relative)
{
    return relative.endsWith(QLatin1String(".tesvira-manifest.json")) || relative.endsWith(QLatin1String("index.html"));
}

// Every file of both trees, with the names in each, the same bytes in each (the run's own record
// aside: the manifest's stamps and the overview page's time are this run's).
void expect_same_tree(const QString &first, const QString &second)
{
    const QStringList names = entries(first);
    ASSERT_EQ(names, entries(second));
    int compared = 0;
    for (const QString &relative : names) {
        if (relative.endsWith(QLatin1Char('/')) || record_of_the_run(relative))
            continue;
        EXPECT_TRUE(filechecks::read_file(first + QLatin1Char('/') + relative)
                    == filechecks::read_file(second + QLatin1Char('/') + relative))
            << relative.toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 3 * 5 + 1) << "each badge's PNG, PDF, EPS, SVG and archive, and the booklet";
}

void damage_one_entry(const QString &cache)
{
    QDirIterator it(cache, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        if (entry.contains(QLatin1String("/programs/")))
            continue;
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        file.seek(bytes.size() - 1);
        file.write(QByteArray(1, static_cast<char>(bytes.back() ^ 0x55)));
        return;
    }
    FAIL() << "no entry in the cache";
}

TEST(HeadlessCacheTest, AnotherMachineTakesEveryFileFromTheCacheAndStartsNoProgram)
{
    const Programs programs;
    QTemporaryDir cache;
    const QStringList with_cache{QStringLiteral("--cache"), cache.path()};

    Machine first(QStringLiteral("art"));
    const Outcome made = first.sandbox.run(first.line(programs, with_cache));
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    ASSERT_FALSE(first.starts("inkscape").isEmpty());
    ASSERT_FALSE(first.starts("gs").isEmpty());
    ASSERT_EQ(booklets(first.out()).size(), 1);
    EXPECT_EQ(filechecks::pdf_pages(booklets(first.out()).front()), 3);
    EXPECT_TRUE(strings(report_of(made).value(QStringLiteral("from_cache"))).isEmpty());

    // Checked out elsewhere, deeper: the linked image has another absolute path, the same bytes.
    Machine second(QStringLiteral("checkout/of/the/repository"));
    const Outcome taken = second.sandbox.run(second.line(programs, with_cache));
    ASSERT_EQ(taken.status, 0) << taken.err.toStdString();
    EXPECT_EQ(second.starts("inkscape"), QStringList());
    EXPECT_EQ(second.starts("gs"), QStringList());
    expect_same_tree(first.out(), second.out());
    const QJsonObject report = report_of(taken);
    const QStringList files = strings(report.value(QStringLiteral("files")));
    QStringList from_cache = strings(report.value(QStringLiteral("from_cache")));
    from_cache << QStringLiteral("index.html");
    EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()), QSet<QString>(from_cache.cbegin(), from_cache.cend()));
    EXPECT_TRUE(taken.err.contains(QLatin1String("taken from the cache"))) << taken.err.toStdString();

    // A damaged entry is not trusted: its file is made again, and the entry with it.
    damage_one_entry(cache.path());
    Machine third(QStringLiteral("art"));
    const Outcome repaired = third.sandbox.run(third.line(programs, with_cache));
    ASSERT_EQ(repaired.status, 0) << repaired.err.toStdString();
    EXPECT_FALSE(third.starts("inkscape").isEmpty() && third.starts("gs").isEmpty());
    expect_same_tree(first.out(), third.out());
    Machine fourth(QStringLiteral("art"));
    ASSERT_EQ(fourth.sandbox.run(fourth.line(programs, with_cache)).status, 0);
    EXPECT_EQ(fourth.starts("inkscape") + fourth.starts("gs"), QStringList());
}

TEST(HeadlessCacheTest, TwoShardsAtOnceThenAnAssemblingRunGiveTheSingleRunsTree)
{
    const Programs programs;
    Machine single(QStringLiteral("art"));
    const Outcome alone = single.sandbox.run(single.line(programs, {}));
    ASSERT_EQ(alone.status, 0) << alone.err.toStdString();

    QTemporaryDir cache;
    const QStringList with_cache{QStringLiteral("--cache"), cache.path()};
    Machine shards[2]{Machine(QStringLiteral("art")), Machine(QStringLiteral("elsewhere/art"))};
    std::unique_ptr<QProcess> running[2];
    for (int s = 0; s < 2; ++s)
        running[s].reset(shards[s].sandbox.start(shards[s].line(
            programs, with_cache + QStringList{QStringLiteral("--shard"), QStringLiteral("%1/2").arg(s + 1)})));
    QSet<QString> objects[2];
    for (int s = 0; s < 2; ++s) {
        const Outcome share = Sandbox::finish(*running[s]);
        ASSERT_EQ(share.status, 0) << share.err.toStdString();
        const QStringList own = strings(report_of(share).value(QStringLiteral("objects")));
        objects[s] = QSet<QString>(own.cbegin(), own.cend());
        // A share leaves the booklet and the overview to the assembling run.
        EXPECT_EQ(booklets(shards[s].out()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(shards[s].out() + QStringLiteral("/index.html")));
    }
    EXPECT_TRUE((objects[0] & objects[1]).isEmpty());
    EXPECT_EQ(objects[0] | objects[1], (QSet<QString>{QStringLiteral("badge-round"), QStringLiteral("badge-square"),
                                                      QStringLiteral("badge-star")}));
    EXPECT_LE(std::abs(objects[0].size() - objects[1].size()), 1);

    Machine assembling(QStringLiteral("somewhere/else"));
    const Outcome assembled = assembling.sandbox.run(assembling.line(programs, with_cache));
    ASSERT_EQ(assembled.status, 0) << assembled.err.toStdString();
    EXPECT_EQ(assembling.starts("inkscape"), QStringList());
    // Ghostscript joins the pages the shards left in the cache into the booklet, and renders nothing.
    EXPECT_EQ(assembling.starts("gs").size(), 1) << assembling.starts("gs").join(QLatin1Char('\n')).toStdString();
    expect_same_tree(single.out(), assembling.out());
}

// The size of every file under folder.
qint64 folder_size(const QString &folder)
{
    qint64 size = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

TEST(HeadlessCacheTest, ALimitKeepsTheFolderUnderItsSizeAtTheRunsEnd)
{
    const Programs programs;
    QTemporaryDir cache;
    Machine first(QStringLiteral("art"));
    ASSERT_EQ(first.sandbox.run(first.line(programs, {QStringLiteral("--cache"), cache.path()})).status, 0);
    const qint64 whole = folder_size(cache.path());
    // Which entries go first is the store's own test; here the run's end applies the limit.
    Machine second(QStringLiteral("art"));
    const Outcome limited = second.sandbox.run(
        second.line(programs, {QStringLiteral("--cache"), cache.path(), QStringLiteral("--cache-limit"),
                               QString::number(whole / 2)}));
    ASSERT_EQ(limited.status, 0) << limited.err.toStdString();
    EXPECT_GT(whole, 0);
    EXPECT_LE(folder_size(cache.path()), whole / 2);
    EXPECT_GT(folder_size(cache.path()), 0);
    // What the run made is whole whatever the cache dropped.
    expect_same_tree(first.out(), second.out());
}

TEST(HeadlessCacheTest, MalformedCacheAndShardOptionsAreRefused)
{
    struct Case {
        QStringList options;
        const char *said;
    };
    const Case cases[] = {
        {{QStringLiteral("--shard"), QStringLiteral("3/2"), QStringLiteral("--cache"), QStringLiteral("c")}, "1 to N"},
        {{QStringLiteral("--shard"), QStringLiteral("0/2"), QStringLiteral("--cache"), QStringLiteral("c")}, "1 to N"},
        {{QStringLiteral("--shard"), QStringLiteral("1-2"), QStringLiteral("--cache"), QStringLiteral("c")}, "I/N"},
        {{QStringLiteral("--shard"), QStringLiteral("1/2")}, "--cache DIR"},
        {{QStringLiteral("--cache-limit"), QStringLiteral("10G")}, "--cache DIR"},
        {{QStringLiteral("--cache-limit"), QStringLiteral("ten"), QStringLiteral("--cache"), QStringLiteral("c")},
         "no size"},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        const Outcome outcome = sandbox.run(
            QStringList{QStringLiteral(TESVIRA_SOURCE_DIR "/examples/ci/artwork.svg"), QStringLiteral("-p"),
                        QStringLiteral("^badge-"), QStringLiteral("--png"), QStringLiteral("-o"), QStringLiteral("out")}
            + c.options);
        EXPECT_EQ(outcome.status, 2) << c.options.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.said))) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(sandbox.work() + QStringLiteral("/out")));
    }
}

}  // namespace
