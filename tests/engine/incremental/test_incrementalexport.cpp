// Runs of changed objects only, with the real Inkscape and Ghostscript: what a change to the drawing,
// to the settings or to the output folder makes again, and what it leaves exactly as it was.
#include "engine/incremental/manifest.h"
#include "engine/run/exportrun.h"

#include "support/filechecks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace filechecks;

// Three squares: "a" and "b" share one gradient, "c" has a flat fill of its own; "Z", when there,
// is blue.
QByteArray drawing(const char *shared_colour, const char *c_colour, bool with_c = true, bool with_z = false)
{
    QByteArray svg = QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40' viewBox='0 0 120 40'>\n"
        "<defs><linearGradient id='shared'><stop offset='0' stop-color='SHARED'/>"
        "<stop offset='1' stop-color='SHARED'/></linearGradient></defs>\n"
        "<rect id='a' x='0' y='0' width='30' height='30' fill='url(#shared)'/>\n"
        "<rect id='b' x='40' y='0' width='30' height='30' fill='url(#shared)'/>\n");
    if (with_c)
        svg += "<rect id='c' x='80' y='0' width='30' height='30' fill='C'/>\n";
    if (with_z)
        svg += "<rect id='Z' x='0' y='0' width='30' height='30' fill='#0000ff'/>\n";
    svg += "</svg>\n";
    return svg.replace("SHARED", shared_colour).replace("'C'", QByteArray("'") + c_colour + "'");
}

// What tells a file made again from one left alone: a new file takes its name by a rename.
struct Identity {
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    bool operator==(const Identity &other) const
    {
        return inode == other.inode && size == other.size && mtime_ns == other.mtime_ns;
    }
};

class IncrementalExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
        svg = work.filePath(QStringLiteral("drawing.svg"));
        out = work.filePath(QStringLiteral("out"));
    }
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    void write_drawing(const QByteArray &bytes) const
    {
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    ExportRequest request(bool changed_only = true) const
    {
        ExportRequest r;
        r.inputfile = svg;
        r.pattern = QStringLiteral("^\\w$");
        r.outputdir = out;
        for (const Format format : {Format::Png, Format::Jpg, Format::Pdf, Format::Svg, Format::Booklet, Format::Zip})
            r.formats.set(format);
        r.inkscape_path = QStringLiteral("/usr/bin/inkscape");
        r.ghostscript_path = QStringLiteral("/usr/bin/gs");
        r.threads = 2;
        r.changed_only = changed_only;
        return r;
    }

    ExportResult run(const ExportRequest &r)
    {
        ExportRun export_run(r);
        int last_done = 0;
        int total = -1;
        QObject::connect(&export_run, &ExportRun::progress, [&](const ExportProgress &event) {
            EXPECT_EQ(event.done, last_done + 1) << event.file.toStdString();
            last_done = event.done;
            total = event.total;
        });
        const ExportResult result = export_run.run();
        // Files left as they were count in the progress like those made: the bar still ends full.
        if (result.succeeded()) {
            EXPECT_EQ(last_done, total);
        }
        EXPECT_EQ(total, result.expected_outputs);
        return result;
    }

    // Every file of the output folder but the manifest, by path relative to it.
    QMap<QString, Identity> identities() const
    {
        QMap<QString, Identity> found;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            if (::stat(QFile::encodeName(path).constData(), &info) == 0)
                found.insert(QDir(out).relativeFilePath(path),
                             {info.st_ino, static_cast<qint64>(info.st_size),
                              static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
        }
        found.remove(QStringLiteral(".tesvira-manifest.json"));
        return found;
    }

    // The relative paths whose file is not the one before: made again, or new.
    QStringList changed_since(const QMap<QString, Identity> &before) const
    {
        QStringList changed;
        const QMap<QString, Identity> now = identities();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!before.contains(it.key()) || !(before.value(it.key()) == it.value()))
                changed << it.key();
        return changed;
    }

    QStringList relative(const QStringList &paths) const
    {
        QStringList inside;
        for (const QString &path : paths)
            inside << QDir(out).relativeFilePath(path);
        inside.sort();
        return inside;
    }

    static QStringList files_of(const QString &id)
    {
        return {QStringLiteral("JPG/%1.jpg").arg(id), QStringLiteral("PDF/%1.pdf").arg(id),
                QStringLiteral("PNG/%1.png").arg(id), QStringLiteral("SVG/%1.svg").arg(id),
                QStringLiteral("ZIP/%1.zip").arg(id)};
    }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // A stand-in for program that notes in log_path what it was asked for (the lines print gives
    // for its arguments $@) and then runs the real one.
    QString noting_program(const QString &name, const QString &program, const QString &log_path,
                           const QString &print) const
    {
        const QString path = work.filePath(name);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        script.write(QStringLiteral("#!/bin/sh\n%1 >> '%2'\nexec %3 \"$@\"\n").arg(print, log_path, program).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // The lines a stand-in noted since the last call, sorted; the note is then emptied.
    static QStringList noted(const QString &log_path)
    {
        QStringList lines = QString::fromUtf8(read_file(log_path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(log_path);
        lines.sort();
        return lines;
    }

    // The colour of each page of a PDF, by name where it is one of the drawing's.
    QStringList page_colours(const QString &pdf) const
    {
        const struct {
            const char *name;
            int r, g, b;
        } named[] = {{"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}, {"yellow", 255, 255, 0}};
        QStringList colours;
        for (int page = 1; page <= pdf_pages(pdf); ++page) {
            const QColor colour = pdf_page_colour(pdf, page, work.filePath(QStringLiteral("page")));
            QString name = colour.name();
            for (const auto &n : named)
                if (close_to(colour, n.r, n.g, n.b, 40))
                    name = QLatin1String(n.name);
            colours << name;
        }
        return colours;
    }

    QTemporaryDir temp_root, work;
    QByteArray saved_tmpdir;
    QString svg, out;
    // Named after the pattern, backslash and all.
    const QString booklet = QStringLiteral("BOOKLET/^\\w$-booklet.pdf");
};

TEST_F(IncrementalExportTest, ChangesMakeAgainExactlyTheFilesTheyAffect)
{
    write_drawing(drawing("#ff0000", "#0000ff"));
    const ExportResult full = run(request(false));
    ASSERT_TRUE(full.succeeded()) << full.failures.value(0).reason.toStdString();
    ASSERT_EQ(full.files.size(), 16);  // 5 files of each object and the booklet
    ASSERT_TRUE(QFileInfo::exists(Manifest::path_in(out)));

    // Nothing changed: nothing is made, every file is left as it was, and every object is skipped.
    QMap<QString, Identity> before = identities();
    ExportResult again = run(request());
    EXPECT_TRUE(again.succeeded());
    EXPECT_TRUE(again.files.isEmpty()) << again.files.join(' ').toStdString();
    EXPECT_EQ(again.kept.size(), 16);
    EXPECT_EQ(again.skipped, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(again.stale.isEmpty());
    EXPECT_TRUE(changed_since(before).isEmpty()) << changed_since(before).join(' ').toStdString();

    // One object's own colour: its files and the booklet, nothing else.
    write_drawing(drawing("#ff0000", "#00ff00"));
    again = run(request());
    EXPECT_TRUE(again.succeeded());
    EXPECT_EQ(changed_since(before), sorted(files_of("c") << booklet));
    EXPECT_EQ(relative(again.files), sorted(files_of("c") << booklet));
    EXPECT_EQ(again.skipped, QStringList({"a", "b"}));
    const QString scratch = work.filePath(QStringLiteral("page"));
    EXPECT_EQ(pdf_pages(out + "/" + booklet), 3);
    EXPECT_TRUE(close_to(pdf_page_colour(out + "/" + booklet, 3, scratch), 0, 255, 0, 24));
    EXPECT_TRUE(close_to(pdf_page_colour(out + "/" + booklet, 1, scratch), 255, 0, 0, 24));
    EXPECT_TRUE(close_to(pdf_page_colour(out + "/PDF/c.pdf", 1, scratch), 0, 255, 0, 24));

    // A gradient in the definitions: exactly the objects that use it.
    before = identities();
    write_drawing(drawing("#ffff00", "#00ff00"));
    again = run(request());
    EXPECT_EQ(changed_since(before), sorted(files_of("a") + files_of("b") << booklet));
    EXPECT_EQ(again.skipped, QStringList({"c"}));
    const QImage png(out + "/PNG/b.png");
    ASSERT_FALSE(png.isNull());
    EXPECT_TRUE(close_to(png.pixelColor(png.width() / 2, png.height() / 2), 255, 255, 0, 8));

    // The quality decides the JPG's bytes only (and so the archives holding them).
    before = identities();
    ExportRequest settings = request();
    settings.quality = 60;
    run(settings);
    QStringList expected;
    for (const char *id : {"a", "b", "c"})
        expected << QStringLiteral("JPG/%1.jpg").arg(id) << QStringLiteral("ZIP/%1.zip").arg(id);
    EXPECT_EQ(changed_since(before), sorted(expected));

    // The resolution decides every file but the plain SVG, whose drawing does not depend on it.
    before = identities();
    settings.dpi = 192;
    run(settings);
    expected.clear();
    for (const QString &path : before.keys())
        if (!path.startsWith(QLatin1String("SVG/")))
            expected << path;
    EXPECT_EQ(changed_since(before), sorted(expected));
    EXPECT_EQ(QImage(out + "/PNG/a.png").width(), 60);

    // A file deleted or changed by hand is made again, with whatever holds it.
    before = identities();
    QFile::remove(out + "/PNG/a.png");
    {
        QFile edited(out + "/SVG/b.svg");
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("<!-- edited by hand -->");
    }
    before.remove(QStringLiteral("SVG/b.svg"));
    again = run(settings);
    EXPECT_EQ(changed_since(before), QStringList({"PNG/a.png", "SVG/b.svg", "ZIP/a.zip", "ZIP/b.zip"}));
    EXPECT_FALSE(read_file(out + "/SVG/b.svg").contains("edited by hand"));
    EXPECT_EQ(zip_members(out + "/ZIP/a.zip").size(), 4);

    // An edit that keeps the size and sets the modification time back is seen all the same.
    before = identities();
    const QString c_svg = out + "/SVG/c.svg";
    {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(c_svg).constData(), &info), 0);
        QFile edited(c_svg);
        ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
        ASSERT_TRUE(edited.seek(edited.size() - 1));
        edited.write(" ");
        edited.close();
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(c_svg).constData(), times, 0), 0);
    }
    ASSERT_EQ(identities().value(QStringLiteral("SVG/c.svg")), before.value(QStringLiteral("SVG/c.svg")));
    before.remove(QStringLiteral("SVG/c.svg"));
    run(settings);
    EXPECT_EQ(changed_since(before), QStringList({"SVG/c.svg", "ZIP/c.zip"}));
    EXPECT_TRUE(read_file(c_svg).endsWith('\n'));

    // A copy of the folder has new files by every stamp but the same bytes: nothing is made, once
    // they are read, nor the time after.
    const QString copy = work.filePath(QStringLiteral("copy"));
    QDirIterator files(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString target = copy + QLatin1Char('/') + QDir(out).relativeFilePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        ASSERT_TRUE(QFile::copy(path, target));
    }
    settings.outputdir = copy;
    for (int round = 0; round < 2; ++round) {
        const ExportResult copied = run(settings);
        EXPECT_TRUE(copied.files.isEmpty()) << copied.files.join(' ').toStdString();
        EXPECT_EQ(copied.kept.size(), 16);
    }
}

TEST_F(IncrementalExportTest, ADrawingCountsAsSavedSinceTheManifestByItsTime)
{
    // What decides whether a run of changed objects starts Inkscape before it knows what changed.
    write_drawing(drawing("#ff0000", "#0000ff"));
    EXPECT_TRUE(Manifest::written_since(svg, Manifest::path_in(out))) << "no manifest yet";
    ASSERT_TRUE(run(request(false)).succeeded());
    EXPECT_FALSE(Manifest::written_since(svg, Manifest::path_in(out)));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Manifest::path_in(out)).constData(), &info), 0);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(svg).constData(), times, 0), 0);
    EXPECT_TRUE(Manifest::written_since(svg, Manifest::path_in(out))) << "saved in the same instant";
    EXPECT_TRUE(Manifest::written_since(work.filePath(QStringLiteral("gone.svg")), Manifest::path_in(out)));
}

TEST_F(IncrementalExportTest, ObjectsNoLongerSelectedAreStaleUntilPruned)
{
    write_drawing(drawing("#ff0000", "#0000ff"));
    ASSERT_TRUE(run(request(false)).succeeded());

    write_drawing(drawing("#ff0000", "#0000ff", false));
    const QMap<QString, Identity> before = identities();
    ExportResult result = run(request());
    EXPECT_TRUE(result.succeeded());
    // The booklet has lost a page: made again; "c"'s files stay where they are, reported.
    EXPECT_EQ(changed_since(before), QStringList({booklet}));
    EXPECT_EQ(pdf_pages(out + "/" + booklet), 2);
    EXPECT_EQ(relative(result.stale), sorted(files_of("c")));
    EXPECT_FALSE(result.pruned);
    for (const QString &path : files_of("c"))
        EXPECT_TRUE(QFileInfo::exists(out + "/" + path)) << path.toStdString();

    // Still stale in the next run, until pruned; then gone, and no longer listed.
    ExportRequest prune = request();
    prune.prune = true;
    result = run(prune);
    EXPECT_TRUE(result.pruned);
    EXPECT_EQ(relative(result.stale), sorted(files_of("c")));
    for (const QString &path : files_of("c"))
        EXPECT_FALSE(QFileInfo::exists(out + "/" + path)) << path.toStdString();
    QString problem;
    const Manifest manifest = Manifest::load(Manifest::path_in(out), &problem);
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(manifest.entries.size(), 11);
    EXPECT_FALSE(manifest.entries.contains(QStringLiteral("PNG/c.png")));
    EXPECT_TRUE(run(prune).stale.isEmpty());
}

TEST_F(IncrementalExportTest, AManifestNotToBeTrustedMakesEverythingAgain)
{
    write_drawing(drawing("#ff0000", "#0000ff"));
    ASSERT_TRUE(run(request(false)).succeeded());
    const QByteArray good = read_file(Manifest::path_in(out));

    const struct {
        const char *name;
        QByteArray manifest;
        const char *says;
    } cases[] = {
        {"cut short", good.left(good.size() / 2), "damaged"},
        {"someone else's", "{\"kind\": \"other\", \"files\": {}}", "not a manifest of this program"},
        {"a key that is no digest", QByteArray(good).replace("\"key\": \"", "\"key\": \"zz"), "damaged"},
        {"a path outside the folder", QByteArray(good).replace("\"PNG/a.png\"", "\"../a.png\""), "damaged"},
        {"booklet pages that are no list", QByteArray(good).replace("\"pages\": [", "\"pages\": 7, \"x\": ["),
         "damaged"},
        {"a booklet page without its object", QByteArray(good).replace("\"object\": \"b\"\n", "\"object\": \"\"\n"),
         "damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile manifest(Manifest::path_in(out));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(c.manifest);
        manifest.close();
        const ExportResult result = run(request());
        EXPECT_TRUE(result.succeeded());
        EXPECT_TRUE(result.manifest_warning.contains(QLatin1String(c.says))) << result.manifest_warning.toStdString();
        EXPECT_EQ(result.files.size(), 16);
        EXPECT_TRUE(result.kept.isEmpty());
        // Replaced whole by one that is trusted again.
        QString problem;
        EXPECT_EQ(Manifest::load(Manifest::path_in(out), &problem).entries.size(), 16);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

TEST_F(IncrementalExportTest, TheBookletMakesOnlyThePagesItDoesNotHave)
{
    // The booklet alone: Inkscape renders a PDF for nothing but the booklet's pages, and notes which.
    const QString renders = work.filePath(QStringLiteral("renders"));
    const QString fail_c = work.filePath(QStringLiteral("fail-c"));
    const QString find_id =
        QStringLiteral(
            "for a; do case \"$a\" in --export-type=pdf) pdf=1;; --export-id=*) id=\"${a#--export-id=}\";; esac; done\n"
            "[ -n \"$pdf\" ] && [ \"$id\" = c ] && [ -e '%1' ] && exit 1\n"
            "[ -n \"$pdf\" ] && echo \"$id\"")
            .arg(fail_c);
    ExportRequest r = request(false);
    r.formats = FormatSet{Format::Booklet};
    r.render_mode = RenderMode::PerObject;
    r.inkscape_path = noting_program(QStringLiteral("inkscape"), QStringLiteral("/usr/bin/inkscape"), renders, find_id);
    const QString path = out + "/" + booklet;

    write_drawing(drawing("#ff0000", "#0000ff"));
    ExportResult result = run(r);
    ASSERT_TRUE(result.succeeded()) << result.failures.value(0).reason.toStdString();
    EXPECT_EQ(noted(renders), QStringList({"a", "b", "c"}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red", "blue"}));
    r.changed_only = true;

    // One object changed: its page alone is made; the others are the last booklet's.
    write_drawing(drawing("#ff0000", "#00ff00"));
    result = run(r);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(noted(renders), QStringList({"c"}));
    EXPECT_EQ(relative(result.files), QStringList({booklet}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red", "green"}));

    // The changed page fails: no booklet without it; the last one stays, and the next run still
    // takes its pages.
    QFile(fail_c).open(QIODevice::WriteOnly);
    write_drawing(drawing("#ff0000", "#ffff00"));
    QMap<QString, Identity> before = identities();
    result = run(r);
    QStringList failed;
    for (const ExportFailure &failure : result.failures)
        failed << failure.id + "/" + failure.format;
    EXPECT_EQ(failed, QStringList({"c/booklet page", "Booklets/pdf booklet"}));
    // A failed run leaves its log beside the outputs.
    EXPECT_EQ(changed_since(before), QStringList({"tesvira.log"}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red", "green"}));
    QFile::remove(fail_c);
    noted(renders);
    result = run(r);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(noted(renders), QStringList({"c"}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red", "yellow"}));

    // A booklet changed by hand gives no page: every page is made again. Merged whole, the booklet
    // is still made without a page that failed, but no later run takes it for a whole one.
    {
        QFile edited(path);
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("% edited by hand\n");
    }
    QFile(fail_c).open(QIODevice::WriteOnly);
    result = run(r);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].id + "/" + result.failures[0].format, "c/booklet page");
    EXPECT_EQ(noted(renders), QStringList({"a", "b"}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red"}));
    QFile::remove(fail_c);
    result = run(r);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(noted(renders), QStringList({"a", "b", "c"}));
    EXPECT_EQ(page_colours(path), QStringList({"red", "red", "yellow"}));

    // An object gone and one added before the others: its page alone is made, in its place.
    write_drawing(drawing("#ff0000", "#ffff00", false, true));
    result = run(r);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(noted(renders), QStringList({"Z"}));
    EXPECT_EQ(page_colours(path), QStringList({"blue", "red", "red"}));
}

TEST_F(IncrementalExportTest, CmykFilesAndTheirBookletAreKeptAndMadeAgainAlike)
{
    write_drawing(drawing("#ff0000", "#0000ff"));
    ExportRequest cmyk = request(false);
    cmyk.formats = FormatSet{Format::Pdf, Format::Eps, Format::Jpg, Format::Booklet};
    cmyk.colourspace = ColourSpace::CMYK;
    // Ghostscript notes how many pages each booklet it merges is given.
    const QString merges = work.filePath(QStringLiteral("merges"));
    cmyk.ghostscript_path = noting_program(
        QStringLiteral("gs"), QStringLiteral("/usr/bin/gs"), merges,
        QStringLiteral(
            "[ \"$1\" = -q ] && n=0 && for a; do case \"$a\" in -*) ;; *) n=$((n+1));; esac; done && echo $n"));
    ASSERT_TRUE(run(cmyk).succeeded());
    EXPECT_EQ(noted(merges), QStringList({"3"}));
    cmyk.changed_only = true;

    QMap<QString, Identity> before = identities();
    ExportResult again = run(cmyk);
    EXPECT_TRUE(again.succeeded());
    EXPECT_TRUE(again.files.isEmpty()) << again.files.join(' ').toStdString();
    EXPECT_EQ(again.kept.size(), 10);

    write_drawing(drawing("#ff0000", "#00ff00"));
    again = run(cmyk);
    EXPECT_TRUE(again.succeeded());
    const QStringList changed = changed_since(before);
    EXPECT_EQ(changed.size(), 4) << changed.join(' ').toStdString();
    for (const QString &path : changed)
        EXPECT_TRUE(path.contains(QLatin1String("c-CMYK")) || path.startsWith(QLatin1String("BOOKLET")))
            << path.toStdString();
    const QString made_booklet = again.files.filter(QStringLiteral("BOOKLET")).value(0);
    // Ghostscript merged the changed page alone, and every page, kept or new, is in CMYK.
    EXPECT_EQ(noted(merges), QStringList({"1"}));
    EXPECT_EQ(pdf_pages(made_booklet), 3);
    EXPECT_TRUE(paints_in_cmyk_only(pdf_text(made_booklet)));
    const QString scratch = work.filePath(QStringLiteral("page"));
    EXPECT_TRUE(close_to(pdf_page_colour(made_booklet, 1, scratch), 255, 0, 0, 40));
    const QColor page = pdf_page_colour(made_booklet, 3, scratch);
    EXPECT_TRUE(page.green() > page.red() + 60 && page.green() > page.blue() + 60) << page.name().toStdString();
    EXPECT_EQ(page, pdf_page_colour(out + "/PDF-CMYK/c-CMYK.pdf", 1, scratch));
    const QString eps = again.files.filter(QStringLiteral("EPS")).value(0);
    EXPECT_EQ(eps_box_size(read_file(eps)), QSize(23, 23));
    EXPECT_EQ(identify(again.files.filter(QStringLiteral(".jpg")).value(0), QStringLiteral("%[colorspace]")),
              QStringLiteral("CMYK"));
}

}  // namespace
