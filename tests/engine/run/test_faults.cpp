// Faults provoked for real around whole export runs: a full disk, an output folder that cannot be,
// outside programs that die, lie, write rubbish or hang, and hostile drawings. Real Inkscape and
// Ghostscript wherever the fault is not theirs; small stand-in scripts only to provoke one.
#include "engine/error.h"
#include "engine/incremental/manifest.h"
#include "engine/run/exportrun.h"
#include "support/filechecks.h"
#include "support/smalldisk.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// QString in GoogleTest's failure messages.
std::ostream &operator<<(std::ostream &out, const QString &text) { return out << text.toStdString(); }

namespace {

using filechecks::read_file;

// The source folder comes in as a compile-time macro, so the drawing is found whatever folder the
// tests run from.
const QString icons_svg = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const QString ghostscript = QStringLiteral("/usr/bin/gs");
// The English system text for ENOSPC. The full-disk test looks for it inside failure reasons, so
// it has to match word for word.
const QString no_space = QStringLiteral("No space left on device");

// Why a file is not whole for its type, read by other programs than the ones that wrote it; empty
// when it is whole.
QString not_whole(const QString &path)
{
    // The suffix picks the check, so a file holding another type than its name claims is reported
    // as broken.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QByteArray bytes = read_file(path);
    // This comes before the checks by type, so even the log, whose content is not examined
    // further, has to hold something.
    if (bytes.isEmpty())
        return QStringLiteral("empty");
    if (suffix == QLatin1String("png")) {
        QImageReader reader(path, "png");
        const QImage image = reader.read();
        if (image.isNull())
            return QStringLiteral("does not decode: ") + reader.errorString();
        // The reader may stop quietly at a missing end chunk; the end chunk closes every whole PNG.
        if (!bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)))
            return QStringLiteral("has no end chunk");
        return {};
    }
    if (suffix == QLatin1String("jpg"))
        return filechecks::djpeg(path) ? QString() : QStringLiteral("does not decode");
    if (suffix == QLatin1String("webp"))
        return filechecks::dwebp(path) ? QString() : QStringLiteral("does not decode");
    if (suffix == QLatin1String("pdf")) {
        // trimmed() allows for a line break after the marker. The marker shows that the end of the
        // file was written; the page count below shows that a reader can also find its way through
        // it.
        if (!bytes.trimmed().endsWith("%%EOF"))
            return QStringLiteral("does not end with %%EOF");
        return filechecks::pdf_pages(path) >= 1 ? QString() : QStringLiteral("has no page a reader can see");
    }
    if (suffix == QLatin1String("eps"))
        return bytes.trimmed().endsWith("%%EOF") ? QString() : QStringLiteral("does not end with %%EOF");
    if (suffix == QLatin1String("svg"))
        return bytes.contains("</svg>") ? QString() : QStringLiteral("has no closing </svg>");
    // unzip -t unpacks each member in memory and compares its checksum, so a damaged member is
    // noticed as well as a missing directory at the end. An exit code for mere warnings also
    // counts as a failure.
    if (suffix == QLatin1String("zip"))
        return filechecks::run(QStringLiteral("unzip"), {QStringLiteral("-t"), path}).exit_code == 0
                   ? QString()
                   : QStringLiteral("fails unzip -t");
    if (suffix == QLatin1String("log"))
        return {};
    // An unknown suffix is a fault in itself, so a stray file under a final name fails the test.
    // The manifest would end up here too because of its .json suffix; callers pass over it first.
    return QStringLiteral("is of no type an export makes");
}

// Every file under folder, its path relative to folder; staging files (".tsv...") included.
QStringList files_under(const QString &folder)
{
    QStringList names;
    // Without QDir::Hidden the dot-named staging files would be missed, and the checks for
    // leftovers would pass whatever a run left. A folder that does not exist gives an empty list,
    // so callers need not ask whether a run got as far as making it.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorting lets callers compare whole lists with ==.
    names.sort();
    return names;
}

// Staging files are hidden; the manifest is the one hidden file a run leaves on purpose.
bool is_final_name(const QString &relative)
{
    // Only the last part of the path counts: "PNG/.tsv1" is a staging file because of its own
    // name, while a dot in a parent folder's name changes nothing.
    const QString name = QFileInfo(relative).fileName();
    return !name.startsWith(QLatin1Char('.')) || name == QLatin1String(".tesvira-manifest.json");
}

// The exported files under folder: what stands under a final name, the kept log and the manifest apart.
QStringList exported_files(const QString &folder)
{
    QStringList names;
    // The log and the manifest are compared by relative path, so they are left out only at the top
    // of the folder. A file of either name inside a format folder would be listed and would upset
    // the comparison.
    for (const QString &name : files_under(folder))
        if (is_final_name(name) && name != QLatin1String("tesvira.log")
            && name != QLatin1String(".tesvira-manifest.json"))
            names << name;
    return names;
}

// One line per failure, such as "icon2 / png: reason", printed when an expectation fails so that
// the cause can be read from the test output.
QStringList failure_texts(const ExportResult &result)
{
    QStringList texts;
    for (const ExportFailure &failure : result.failures)
        texts << failure.id + QStringLiteral(" / ") + failure.format + QStringLiteral(": ") + failure.reason;
    return texts;
}

// Gives "icon2/png" for each failure. As a set it ignores the order in which the workers reported,
// and a pair reported twice counts once.
QSet<QString> failed_pairs(const ExportResult &result)
{
    QSet<QString> pairs;
    for (const ExportFailure &failure : result.failures)
        pairs.insert(failure.id + QLatin1Char('/') + failure.format);
    return pairs;
}

// A process that has ended: gone, or a zombie nobody has reaped yet (its code no longer runs).
bool has_ended(long pid)
{
    // Signal 0 delivers nothing and merely asks whether the process can be signalled. The pid must
    // be above 0: kill() takes 0 as the caller's own process group, which would look alive for as
    // long as the test runs.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    // The line reads "pid (name) state ...", and the name may itself hold spaces and brackets, so
    // the state is sought after the last ')'. In "4711 (sleep) Z 1" that bracket is at index 11
    // and the state at 13. If the process vanishes between kill() and this read there is no
    // bracket, which counts as ended.
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

// Each test gets two separate folders: work holds its scripts, drawings and output folders, while
// temp_root serves as the system temporary folder of the engine and the programs it starts.
// Because they are apart, a temp_root path in a message can only mean that a temporary file was
// named.
class FaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders are made with the fixture object, before TMPDIR changes, so neither lies
        // inside the other.
        ASSERT_TRUE(temp_root.isValid() && work.isValid());
        saved_tmpdir = qgetenv("TMPDIR");
        // A private system temporary folder shows exactly which temporary folders a run leaves.
        qputenv("TMPDIR", QFile::encodeName(temp_root.path()));
    }

    // GoogleTest destroys the fixture after this call, and temp_root's folder goes with it. If
    // TMPDIR still pointed there, the next test could not create its own temporary folders.
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    QString path(const QString &name) const { return work.filePath(name); }

    // Writes body as a bash script into the work folder and returns the path to use as
    // inkscape_path or ghostscript_path. Callers turn spaces in case names into dashes for the
    // script's name.
    QString script(const QString &name, const QString &body) const
    {
        return write_standin(path(name), "#!/bin/bash\n" + body.toUtf8() + '\n');
    }

    // Writes the bytes unchanged, so it serves for plain text files as well as for drawings. The
    // file is closed on return, so whoever reads it next sees all of it.
    QString drawing(const QString &name, const QByteArray &text) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return file;
    }

    static ExportRequest request(const QString &input, const QString &pattern, const QString &outputdir)
    {
        ExportRequest r;
        r.inputfile = input;
        r.pattern = pattern;
        r.outputdir = outputdir;
        r.inkscape_path = inkscape;
        r.ghostscript_path = ghostscript;
        r.threads = 2;
        // The stand-ins understand one object per run and would not pass the probe.
        r.render_mode = RenderMode::PerObject;
        r.probe_tools = false;
        return r;
    }

    // Only names starting with TESVIRA_TEMP_ count, so files that outside programs drop into the
    // same TMPDIR do not fail a test.
    QStringList leftover_temporary_folders() const
    {
        return QDir(temp_root.path()).entryList({QStringLiteral("TESVIRA_TEMP_*")}, QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir temp_root;
    QTemporaryDir work;
    QByteArray saved_tmpdir;
};

// ---- A full disk --------------------------------------------------------------------------------

// Space the files take on a tmpfs, which gives every file whole pages.
qint64 pages_of(const QString &folder)
{
    qint64 pages = 0;
    // Rounds each file up to whole pages: 1 byte takes 1 page, 4096 bytes take 1, 4097 take 2, and
    // an empty file none. Folders are not counted.
    for (const QString &name : files_under(folder))
        pages += (QFileInfo(QDir(folder).filePath(name)).size() + 4095) / 4096;
    return pages;
}

// Each case exports twice: once with room, to measure what the files take, and once onto a tmpfs
// sized from that measurement to be too small. Measuring avoids a fixed size that would go stale
// whenever the example drawing or the encoders change.
TEST_F(FaultTest, FullDiskFailsTheFilesThatDoNotFitAndLeavesNoneCutShort)
{
    struct Case {
        const char *name;
        // Applied to both requests of a case, so the measured run and the one on the small disk
        // make the same formats.
        std::function<void(ExportRequest &)> choose;
        const char *folder;  // where the format under test goes
        const char *label;   // its failures' format label
    };
    const Case cases[] = {
        {"PNG", [](ExportRequest &r) { r.formats.set(Format::Png); }, "PNG", "png"},
        {"JPG", [](ExportRequest &r) { r.formats.set(Format::Jpg); }, "JPG", "jpg"},
        {"PDF", [](ExportRequest &r) { r.formats.set(Format::Pdf); }, "PDF", "pdf"},
        {"ZIP",
         [](ExportRequest &r) {
             r.formats.set(Format::Png);
             r.formats.set(Format::Zip);
         },
         "ZIP", "zip"},
        // The raster formats come from one rendering: the one that runs out of room fails alone.
        {"raster",
         [](ExportRequest &r) {
             r.formats.set(Format::Png);
             r.formats.set(Format::Jpg);
             r.formats.set(Format::Webp);
         },
         "WEBP", "webp"},
    };
    // The file each failure label stands for, from the output folder.
    const QHash<QString, QString> file_of{{"png", "PNG/%1.png"},
                                          {"jpg", "JPG/%1.jpg"},
                                          {"webp", "WEBP/%1.webp"},
                                          {"pdf", "PDF/%1.pdf"},
                                          {"zip", "ZIP/%1.zip"}};
    const QString pattern = QStringLiteral("^icon\\d+$");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What the whole export takes when there is room, measured on the real disk.
        const QString roomy = path(QStringLiteral("roomy-%1").arg(c.name));
        ExportRequest measured = request(icons_svg, pattern, roomy);
        c.choose(measured);
        const ExportResult whole = ExportRun(measured).run();
        // Fatal, because a partly failed export would measure too small and the disk size taken
        // from it would mean nothing.
        ASSERT_TRUE(whole.succeeded()) << failure_texts(whole).join('\n').toStdString();
        const qint64 own = pages_of(QDir(roomy).filePath(QLatin1String(c.folder)));
        // With 4 pages or more, own / 2 holds back at least 2, so the disk is clearly short.
        ASSERT_GE(own, 4) << "too few files to fill a disk half way";

        // Room for everything else and for half of the format under test.
        const QString outputdir = path(QStringLiteral("full-%1").arg(c.name));
        // With 40 pages in all and 10 in the folder under test, the disk gets 40 - 10 / 2 = 35
        // pages; times 4 that is 140 KiB, as a page is 4 KiB.
        const SmallDisk disk(outputdir, static_cast<int>((pages_of(roomy) - own / 2) * 4));
        // Skipping returns from the whole test, so the cases that follow are not tried either.
        if (!disk.mounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here";

        ExportRequest r = request(icons_svg, pattern, outputdir);
        c.choose(r);
        const ExportResult result = ExportRun(r).run();

        EXPECT_FALSE(result.cancelled);
        bool format_failed = false;
        for (const ExportFailure &failure : result.failures) {
            // Other formats may run short as well, depending on which file reaches the full disk
            // first. What is required is at least one failure of the format under test, and the
            // right reason for each failure there is.
            format_failed = format_failed || failure.format == QLatin1String(c.label);
            EXPECT_TRUE(failure.reason.contains(no_space))
                << failure.id << " / " << failure.format << ": " << failure.reason;
            // The reason names the file of the format that failed, never a temporary one.
            EXPECT_TRUE(
                failure.reason.contains(QDir(outputdir).filePath(file_of.value(failure.format).arg(failure.id)) + ':'))
                << failure.id << " / " << failure.format << ": " << failure.reason;
            EXPECT_FALSE(failure.reason.contains(temp_root.path())) << failure.reason;
        }
        EXPECT_TRUE(format_failed) << failure_texts(result).join('\n').toStdString();

        // Whatever stands under a final name is whole and reported as made; nothing half-written stays.
        QStringList reported;
        // Made relative to the output folder so that the reported files can be compared with the
        // names found on disk. The two loops below check both directions: nothing stands there
        // unreported, and nothing is reported that is not there.
        for (const QString &file : result.files)
            reported << QDir(outputdir).relativeFilePath(file);
        for (const QString &name : files_under(outputdir)) {
            EXPECT_TRUE(is_final_name(name)) << "staging file left: " << name;
            if (!is_final_name(name) || name == QLatin1String("tesvira.log")
                || name == QLatin1String(".tesvira-manifest.json"))
                continue;
            EXPECT_EQ(not_whole(QDir(outputdir).filePath(name)), QString()) << name;
            EXPECT_TRUE(reported.contains(name)) << name << " stands there but was not reported as made";
        }
        for (const QString &name : reported)
            EXPECT_TRUE(QFileInfo::exists(QDir(outputdir).filePath(name))) << name << " reported but missing";
        // The manifest is whole, or it is not there and the report says so.
        QString problem;
        // Only the problem text matters here. It has to stay empty for an absent manifest too,
        // because the check after it allows for a manifest that could not be written.
        Manifest::load(Manifest::path_in(outputdir), &problem);
        EXPECT_EQ(problem, QString());
        if (!QFileInfo::exists(Manifest::path_in(outputdir))) {
            EXPECT_TRUE(result.manifest_warning.contains(QLatin1String("not written"))) << result.manifest_warning;
        }
    }
}

// ---- An output folder that cannot be ------------------------------------------------------------

TEST_F(FaultTest, OutputFolderThatCannotBeIsRefusedBeforeAnythingIsWritten)
{
    // The file's content is compared after each case, so a run that replaced or emptied it would
    // be noticed even though its name is still there.
    const QString plain_file = drawing(QStringLiteral("notes.txt"), "not a folder\n");
    struct Case {
        const char *name;
        QString outputdir;
    };
    const Case cases[] = {
        {"the output folder is a file", plain_file},
        {"a file stands where a parent folder should be", plain_file + QStringLiteral("/exports/today")},
    };
    // Taken once, before the first case; the list has to stay the same through both.
    const QStringList before = files_under(work.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest r = request(icons_svg, QStringLiteral("^icon1$"), c.outputdir);
        r.formats.set(Format::Png);
        r.formats.set(Format::Pdf);
        r.formats.set(Format::Zip);
        ExportRun run(r);
        try {
            // The calls are made on one ExportRun on purpose: after prepare() has refused the
            // folder, start() has to throw the same error to its caller instead of starting work,
            // and the run must not be left looking busy.
            run.prepare();
            ADD_FAILURE() << "prepare() accepted " << c.outputdir;
        } catch (const TesviraOutputFolderError &error) {
            EXPECT_TRUE(error.text().contains(c.outputdir)) << error.text();
        }
        EXPECT_THROW(run.start(), TesviraOutputFolderError);
        EXPECT_FALSE(run.is_running());

        EXPECT_EQ(files_under(work.path()), before);
        EXPECT_EQ(read_file(plain_file), QByteArray("not a folder\n"));
        EXPECT_EQ(leftover_temporary_folders(), QStringList());
    }
}

// ---- Outside programs that fail -----------------------------------------------------------------

TEST_F(FaultTest, RendererThatDiesOnOneObjectFailsThatObjectOnly)
{
    struct Case {
        const char *name;
        const char *death;
    };
    const Case cases[] = {
        {"killed", "kill -KILL $$"},
        {"crashes", "kill -SEGV $$"},
        {"exits with an error", "exit 3"},
    };
    // Used in lower case as failure labels and file suffixes, and in upper case as folder names.
    const QStringList formats{"png", "pdf", "eps", "svg"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script walks through its arguments and dies on --export-id=icon2; $$ is the shell's
        // own pid, so the signal hits the very process the engine started. Otherwise exec puts
        // Inkscape in the shell's place, and the engine gets Inkscape's own exit code.
        const QString stand_in = script(QStringLiteral("dies-%1").arg(c.name).replace(' ', '-'),
                                        QStringLiteral(
                                            "for a in \"$@\"; do [ \"$a\" = --export-id=icon2 ] && %1; done\n"
                                            "exec /usr/bin/inkscape \"$@\"")
                                            .arg(QLatin1String(c.death)));
        // Unlike the script's name, this one keeps its spaces, so "out-exits with an error" also
        // takes the export through a path with spaces.
        const QString outputdir = path(QStringLiteral("out-%1").arg(c.name));
        ExportRequest r = request(icons_svg, QStringLiteral("^icon[1-3]$"), outputdir);
        r.inkscape_path = stand_in;
        r.formats.set(Format::Png);
        r.formats.set(Format::Pdf);
        r.formats.set(Format::Eps);
        r.formats.set(Format::Svg);
        const ExportResult result = ExportRun(r).run();

        QSet<QString> expected;
        for (const QString &format : formats)
            expected.insert(QStringLiteral("icon2/") + format);
        EXPECT_EQ(failed_pairs(result), expected) << failure_texts(result).join('\n').toStdString();
        for (const ExportFailure &failure : result.failures) {
            // "cancelled" is the reason kept for a run that was stopped; a program that died by a
            // signal must not be reported that way.
            EXPECT_FALSE(failure.reason.isEmpty() || failure.reason == QLatin1String("cancelled")) << failure.reason;
            // The run's temporary folder is gone when the user reads the reason.
            EXPECT_FALSE(failure.reason.contains(temp_root.path())) << failure.reason;
        }

        QStringList whole_files;
        for (const char *stem : {"icon1", "icon3"})
            for (const QString &format : formats)
                whole_files << format.toUpper() + QLatin1Char('/') + QLatin1String(stem) + QLatin1Char('.') + format;
        // files_under() sorts its names, so the expected list needs the same order: all of EPS
        // comes first, then PDF, PNG and SVG.
        whole_files.sort();
        EXPECT_EQ(exported_files(outputdir), whole_files);
        for (const QString &name : whole_files)
            EXPECT_EQ(not_whole(QDir(outputdir).filePath(name)), QString()) << name;
        // Two objects in four formats make eight files; the report must list as many as stand on
        // disk.
        EXPECT_EQ(result.files.size(), whole_files.size());
    }
}

// An exit code of 0 proves nothing about the file, so the engine has to look at the file itself.
// The truncated case is the hardest: its first 300 bytes are genuine, so a check of the signature
// alone would let it through.
TEST_F(FaultTest, RendererThatWritesNothingOrACutFileNeverCountsAsSuccess)
{
    // The staging target the engine names, so the stand-in can spoil what the real program wrote.
    const QString find_target = QStringLiteral(
        "out=\nfor a in \"$@\"; do case \"$a\" in --export-filename=*) out=\"${a#--export-filename=}\";; esac; done\n");
    struct Case {
        const char *name;
        QString body;
    };
    // The cut goes by way of a second file because redirecting straight into "$out" would empty it
    // before head could read it. The mv then leaves no extra file behind, and "|| exit $?" hands
    // on a real Inkscape failure instead of hiding it.
    const Case cases[] = {
        {"exits 0 and writes nothing", QStringLiteral("exit 0")},
        {"writes an empty file", find_target + QStringLiteral(": > \"$out\"")},
        {"writes a truncated file",
         find_target
             + QStringLiteral("/usr/bin/inkscape \"$@\" || exit $?\n"
                              "head -c 300 \"$out\" > \"$out.cut\" && mv \"$out.cut\" \"$out\"")},
    };
    const QStringList ids{"icon1", "icon2"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString outputdir = path(QStringLiteral("out-%1").arg(c.name).replace(' ', '-'));
        ExportRequest r = request(icons_svg, QStringLiteral("^icon[12]$"), outputdir);
        r.inkscape_path = script(QStringLiteral("liar-%1").arg(c.name).replace(' ', '-'), c.body);
        r.formats.set(Format::Png);
        r.formats.set(Format::Jpg);
        r.formats.set(Format::Pdf);
        r.formats.set(Format::Eps);
        const ExportResult result = ExportRun(r).run();

        // Two objects in four formats make eight pairs. JPG is among them because it is made from
        // the same rendering as PNG, which is spoiled here.
        QSet<QString> expected;
        for (const QString &id : ids)
            for (const char *format : {"png", "jpg", "pdf", "eps"})
                expected.insert(id + QLatin1Char('/') + QLatin1String(format));
        EXPECT_EQ(failed_pairs(result), expected) << failure_texts(result).join('\n').toStdString();
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.files, QStringList());
        EXPECT_EQ(exported_files(outputdir), QStringList());
        // exported_files() passes over hidden names, so staging files need this search of their
        // own. The pattern wants ".tsv" at the start of a file or folder name, at any depth.
        EXPECT_EQ(files_under(outputdir).filter(QRegularExpression(QStringLiteral("(^|/)\\.tsv"))), QStringList());
    }
}

// Inkscape is the real one here, so each object gets as far as the conversion to CMYK and fails
// there.
TEST_F(FaultTest, FailingGhostscriptLeavesNoCmykFile)
{
    const QString find_target = QStringLiteral(
        "out=\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n");
    struct Case {
        const char *name;
        QString body;
    };
    // The first case fails openly and writes nothing. The second claims success and leaves a file
    // that is neither empty nor a PDF or EPS, so neither the exit code nor the size gives it away.
    const Case cases[] = {
        {"exits 1", QStringLiteral("echo 'Error: /undefined' >&2\nexit 1")},
        {"writes 8 bytes of garbage and exits 0", find_target + QStringLiteral("printf 'garbage!' > \"$out\"\nexit 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString outputdir = path(QStringLiteral("out-%1").arg(c.name).replace(' ', '-'));
        ExportRequest r = request(icons_svg, QStringLiteral("^icon[12]$"), outputdir);
        r.ghostscript_path = script(QStringLiteral("gs-%1").arg(c.name).replace(' ', '-'), c.body);
        r.colourspace = ColourSpace::CMYK;
        r.formats.set(Format::Pdf);
        r.formats.set(Format::Eps);
        r.formats.set(Format::Booklet);
        const ExportResult result = ExportRun(r).run();

        // Each object's PDF and EPS fail; with no page, the booklet fails too.
        QSet<QString> failed = failed_pairs(result);
        // The booklet as a whole is reported under the id "Booklets". It is checked and taken out
        // first, so that the six failures of the single objects, three for each icon, can be
        // compared exactly.
        EXPECT_TRUE(failed.contains(QStringLiteral("Booklets/pdf booklet")))
            << failure_texts(result).join('\n').toStdString();
        failed.remove(QStringLiteral("Booklets/pdf booklet"));
        const QSet<QString> expected{"icon1/pdf", "icon1/eps", "icon1/booklet page",
                                     "icon2/pdf", "icon2/eps", "icon2/booklet page"};
        EXPECT_EQ(failed, expected) << failure_texts(result).join('\n').toStdString();
        for (const ExportFailure &failure : result.failures)
            EXPECT_FALSE(failure.reason.contains(temp_root.path())) << failure.reason;
        EXPECT_EQ(result.files, QStringList());
        EXPECT_EQ(exported_files(outputdir), QStringList());
    }
}

// ---- A hung renderer and a cancel ---------------------------------------------------------------

TEST_F(FaultTest, CancelEndsAHungRendererAndLeavesNothingBehind)
{
    const QString pids = path(QStringLiteral("pids"));
    // Deaf to SIGTERM, with a child of its own: only the KILL that follows reaches both.
    const QString stand_in = script(QStringLiteral("hangs"), QStringLiteral("echo $$ >> '%1'\n"
                                                                            "trap '' TERM\n"
                                                                            "sleep 1000 &\n"
                                                                            "echo $! >> '%1'\n"
                                                                            "wait")
                                                                 .arg(pids));
    // Four objects for two workers, so some of the work has not begun when the cancel comes; it
    // too must be reported as cancelled.
    const QString outputdir = path(QStringLiteral("out"));
    ExportRequest r = request(icons_svg, QStringLiteral("^icon[1-4]$"), outputdir);
    r.inkscape_path = stand_in;
    r.formats.set(Format::Png);
    r.formats.set(Format::Pdf);

    std::optional<ExportResult> result;
    {
        ExportRun run(r);
        // With no receiver object given, Qt calls the function directly in the thread that emits
        // the signal, so this works although the test runs no event loop.
        QObject::connect(&run, &ExportRun::finished, [&result](const ExportResult &finished) { result = finished; });
        run.start();
        // Both workers have their program and its child running.
        while (read_file(pids).count('\n') < 4 && !result)
            QThread::msleep(50);
        // If the run had ended by itself, there would be nothing left to cancel and the checks
        // below would prove nothing.
        ASSERT_FALSE(result) << "the run ended before its programs hung";
        // cancel() is followed by wait() so that the run is over before its result is read and the
        // object is destroyed.
        run.cancel();
        run.wait();
    }
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(result->files, QStringList());
    EXPECT_FALSE(result->failures.isEmpty());
    for (const ExportFailure &failure : result->failures)
        EXPECT_EQ(failure.reason, QStringLiteral("cancelled")) << failure.id << " / " << failure.format;
    EXPECT_EQ(exported_files(outputdir), QStringList());

    // trimmed() takes off the last line break, which would otherwise give an empty entry and a pid
    // of 0.
    const QList<QByteArray> started = read_file(pids).trimmed().split('\n');
    ASSERT_GE(started.size(), 4);
    for (const QByteArray &line : started) {
        const long pid = line.toLong();
        // Also catches a line that is no number, for which toLong() gives 0; has_ended() must not
        // be asked about that.
        ASSERT_GT(pid, 0) << line.constData();
        // The engine's KILL follows its TERM after a grace period; give the system a moment beyond.
        for (int i = 0; i < 200 && !has_ended(pid); ++i)
            QThread::msleep(50);
        EXPECT_TRUE(has_ended(pid)) << "process " << pid << " outlived the cancelled run";
    }
    EXPECT_EQ(leftover_temporary_folders(), QStringList());
}

// ---- Hostile drawings ---------------------------------------------------------------------------

TEST_F(FaultTest, HostileDrawingsAreRefusedOrReadWithoutHarm)
{
    // The external entities below point at this file. If its text turns up in an object name, a
    // warning or an error message, the parser has opened a file that the drawing merely named.
    const QString marker_file = drawing(QStringLiteral("secret.txt"), "MARKER-7d1c-SHOULD-NEVER-BE-READ");
    const QByteArray svg_open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">\n";
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY l0 \"lollollollollol\">\n";
    // Each level is ten references to the one below, so l12 stands for 10 to the power of 12
    // copies of l0 while the file stays tiny. It is used inside an id, which has to be expanded
    // before it can be matched against the pattern.
    for (int level = 1; level <= 12; ++level)
        bomb += QStringLiteral("<!ENTITY l%1 \"%2\">\n")
                    .arg(level)
                    .arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10))
                    .toUtf8();
    bomb += "]>\n" + svg_open + "<rect id=\"icon&l12;\" width=\"1\" height=\"1\"/>\n</svg>\n";
    // No nesting here, so a limit on depth alone would not stop it: 60,000 characters referenced
    // 5,000 times make 300 million, from a file of about 85 KB.
    QByteArray blowup = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY big \"" + QByteArray(60000, 'x')
                        + "\">\n]>\n" + svg_open + "<rect id=\"icon" + QByteArray("&big;").repeated(5000)
                        + "\" width=\"1\" height=\"1\"/>\n</svg>\n";
    // XML does not allow an external entity in an attribute value, so a refusal is fine. The
    // second rectangle gives a parser that reads on regardless an object to find.
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY ext SYSTEM \"file://"
                                + QFile::encodeName(marker_file) + "\">\n]>\n" + svg_open
                                + "<rect id=\"icon-&ext;\" width=\"1\" height=\"1\"/>\n"
                                  "<rect id=\"icon-plain\" width=\"1\" height=\"1\"/>\n</svg>\n";
    // This entity is used inside the DTD itself, so a parser that follows it would open the file
    // before it reaches the first element.
    const QByteArray parameter = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY % ext SYSTEM \"file://"
                                 + QFile::encodeName(marker_file) + "\">\n%ext;\n]>\n" + svg_open
                                 + "<rect id=\"icon-plain\" width=\"1\" height=\"1\"/>\n</svg>\n";
    // The tag opened on line 3 is closed by the wrong one on line 5.
    const QByteArray broken = "<?xml version=\"1.0\"?>\n" + svg_open
                              + "<g id=\"icon1\">\n<rect id=\"icon2\"/>\n</svg>\n";

    // Read: prepared, with the objects it names. Either: refused or read, so long as nothing leaks.
    enum class Outcome { Refused, Read, Either };
    struct Case {
        const char *name;
        QByteArray text;
        Outcome outcome;
        const char *message;  // a part of the refusal's message
    };
    // The file name is made from the case name with dashes for spaces, so the text expected for
    // "broken XML" changes if that case is renamed. The 5 is the line of the wrong closing tag.
    const Case cases[] = {
        {"entity expansion bomb", bomb, Outcome::Refused, ""},
        {"one large entity referenced many times", blowup, Outcome::Refused, ""},
        {"external entity", external, Outcome::Either, ""},
        {"external parameter entity", parameter, Outcome::Either, ""},
        {"broken XML", broken, Outcome::Refused, "broken-XML.svg:5:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = drawing(QString::fromLatin1(c.name).replace(' ', '-') + QStringLiteral(".svg"), c.text);
        ExportRequest r = request(file, QStringLiteral("^icon"), path(QStringLiteral("out")));
        r.formats.set(Format::Png);
        ExportRun run(r);
        try {
            // Only prepare() is called; the run is never started. That is why the output folder
            // must not exist after any case, and why all of them can share one name for it.
            run.prepare();
            EXPECT_NE(c.outcome, Outcome::Refused) << "accepted with " << run.objects().join(' ').toStdString();
            // Each drawing that may be read has the object icon-plain, so an empty list would mean
            // that the drawing was accepted but its objects were lost.
            EXPECT_FALSE(run.objects().isEmpty());
            for (const QString &id : run.objects())
                EXPECT_FALSE(id.contains(QLatin1String("MARKER"))) << id;
            for (const QString &warning : run.warnings())
                EXPECT_FALSE(warning.contains(QLatin1String("MARKER"))) << warning;
        } catch (const TesviraParseError &error) {
            // A refusal has to come as a parse error; any other exception of the engine's base
            // type fails the test below. The message is searched for the marker as well, since an
            // error text that quotes the drawing could carry it out.
            EXPECT_NE(c.outcome, Outcome::Read) << error.text();
            EXPECT_TRUE(error.text().contains(QLatin1String(c.message))) << error.text();
            EXPECT_FALSE(error.text().contains(QLatin1String("MARKER"))) << error.text();
        } catch (const BaseTesviraException &error) {
            ADD_FAILURE() << error.kind() << ": " << error.text();
        }
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
    }
}

}  // namespace
