// The settings file is read by people and by older and newer copies of the program: its layout must
// stay exact, and no file content may keep the program from starting.
#include "engine/error.h"
#include "engine/settings/tesviraconfigs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// The exact bytes a save gives for a store of defaults when neither program is found. An empty
// value keeps the blank after "=", and the last section is closed by a blank line too. Other tests
// build their expected text by replacing parts such as "inkscapepath = \n" in it, so a change of
// spacing here breaks them as well.
const QByteArray FIRST_RUN_FILE =
    "[Tesvira]\n"
    "version = 1.1.0.0\n"
    "\n"
    "[Settings]\n"
    "inkscapepath = \n"
    "ghostscriptpath = \n"
    "threads = 4\n"
    "\n"
    "[Exports]\n"
    "lastoutputdir = \n"
    "dpi = 96\n"
    "quality = 98\n"
    "\n";

// A file every value of which differs from the defaults, so a value read can be told from a fallback.
const QByteArray CUSTOM_FILE =
    "[Tesvira]\n"
    "version = 1.1.0.0\n"
    "\n"
    "[Settings]\n"
    "inkscapepath = /opt/ink/inkscape\n"
    "ghostscriptpath = /opt/gs/gs\n"
    "threads = 6\n"
    "\n"
    "[Exports]\n"
    "lastoutputdir = /srv/out\n"
    "dpi = 150\n"
    "quality = 80\n"
    "\n";

// Sets an environment variable for the length of a scope and puts the earlier state back at its
// end. Guards on the same variable may be nested: the inner one saves what the outer one set and
// restores it first, so a test can swap PATH for one loop round and fall back to the fixture's
// value.
class EnvGuard
{
public:
    // The old state is taken in the initialisers, before the body overwrites the variable. qgetenv
    // alone gives an empty array both for an unset variable and for one set to nothing, hence the
    // separate was_set.
    EnvGuard(const char *name, const QByteArray &value)
        : name(name), saved(qgetenv(name)), was_set(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // A variable that did not exist before is removed again; writing back the empty saved
        // value would leave it set but empty, which a program can tell apart.
        if (was_set)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; the guards here are given
    // string literals.
    const char *name;
    QByteArray saved;
    bool was_set;
};

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file. Comparing that
    // with a non-empty expected text still fails the test, but a check that something is absent
    // would pass.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Contents are compared as std::string so that a failure shows them as text.
std::string str(const QByteArray &bytes) { return bytes.toStdString(); }

std::string file_text(const QString &path) { return str(read_file(path)); }

// Writes the bytes untranslated, since the file is not opened in text mode; the line-end and
// zero-byte cases depend on that. QFile creates no parent folder, so tests that write to
// settings() first count on that call to have made the configuration folder.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE needs a function returning void and leaves just this helper when it fails: the
    // calling test is marked as failed but carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Every test has its own configuration folder and a command search path that finds neither program,
// unless it points PATH at the folder of fake programs itself.
class Configs : public ::testing::Test
{
protected:
    // Both variables are redirected before the test body runs, so a test neither reads nor writes
    // the settings of the person running it. The guards receive paths as plain text, which is why
    // the folders named in PATH can be created afterwards in the body.
    Configs()
        : config_home(root.filePath("config")),
          xdg("XDG_CONFIG_HOME", config_home.toUtf8()),
          path("PATH", root.filePath("emptybin").toUtf8())
    {
        QDir(root.path()).mkpath("emptybin");
        QDir(root.path()).mkpath("fakebin");
        for (const char *name : {"inkscape", "gs"}) {
            const QString tool = fake_bin() + "/" + name;
            write_file(tool, "#!/bin/sh\nexit 0\n");
            // The execute bits matter: a command search passes over plain files, and the cases
            // that expect a program to be found would then see nothing.
            QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                            | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);
        }
    }

    QString fake_bin() const { return root.filePath("fakebin"); }
    // Asked anew at each call instead of being stored, so the path follows XDG_CONFIG_HOME as it
    // stands at that moment.
    QString settings() const { return TesviraConfigs::config_file(); }

    // The order of these members is part of the setup. The folder must exist before the paths
    // built from it, and destruction runs backwards: PATH and XDG_CONFIG_HOME are restored first,
    // and the temporary folder with its contents is deleted last.
    QTemporaryDir root;
    QString config_home;
    EnvGuard xdg;
    EnvGuard path;
};

// What an empty output folder turns into when it goes through the setter: the home folder with a
// slash at the end.
QString home_slash() { return QDir::homePath() + "/"; }

TEST_F(Configs, FirstRunCreatesTheFolderAndTheFileOfTheDefaults)
{
    struct Case {
        const char *name;
        bool tools_on_path;
    };
    const Case cases[] = {{"neither program found", false}, {"both programs found", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first round leaves a settings file behind; without this removal the second round
        // would read that file and not be a first run.
        QDir(config_home).removeRecursively();
        // Must be in place before the store loads, because the programs found on PATH end up in
        // the file that the load writes. It goes out of scope with the round, which brings back
        // the fixture's PATH.
        EnvGuard search_path("PATH", (c.tools_on_path ? fake_bin() : root.filePath("emptybin")).toUtf8());

        TesviraConfigs configs;
        // With no file to read, the load itself creates one from the store's values.
        configs.load_from_file();

        EXPECT_EQ(TesviraConfigs::config_dir(), config_home + "/tesvira-qt");
        EXPECT_TRUE(QFileInfo(config_home + "/tesvira-qt").isDir());
        QByteArray expected = FIRST_RUN_FILE;
        if (c.tools_on_path) {
            // The searched text includes the line end, so it matches just the empty value. With
            // programs found, the line becomes the path of the fake program, such as "inkscapepath
            // = <root>/fakebin/inkscape".
            expected.replace("inkscapepath = \n", "inkscapepath = " + (fake_bin() + "/inkscape\n").toUtf8());
            expected.replace("ghostscriptpath = \n", "ghostscriptpath = " + (fake_bin() + "/gs\n").toUtf8());
        }
        EXPECT_EQ(file_text(settings()), str(expected));
        // The empty output folder reads back as not set, as it was written.
        EXPECT_EQ(configs.get_output_dir(), "");
        EXPECT_EQ(configs.get_threads_config(), 4);
        EXPECT_EQ(configs.get_dpi(), 96);
        EXPECT_EQ(configs.get_quality(), 98);
    }
}

TEST_F(Configs, ConfigFolderIsCreatedWithItsParents)
{
    // None of a, b and c exists yet, so asking for the folder has to create the whole chain and
    // not just its last part. This guard lies over the fixture's own one for the same variable.
    EnvGuard deep("XDG_CONFIG_HOME", root.filePath("a/b/c").toUtf8());
    EXPECT_EQ(TesviraConfigs::config_dir(), root.filePath("a/b/c/tesvira-qt"));
    EXPECT_TRUE(QFileInfo(root.filePath("a/b/c/tesvira-qt")).isDir());
}

TEST_F(Configs, ValuesAreReadFromTheFile)
{
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_EQ(configs.get_inkscape_path(), "/opt/ink/inkscape");
    EXPECT_EQ(configs.get_ghostscript_path(), "/opt/gs/gs");
    EXPECT_EQ(configs.get_threads_config(), 6);
    EXPECT_EQ(configs.get_output_dir(), "/srv/out");
    EXPECT_EQ(configs.get_dpi(), 150);
    EXPECT_EQ(configs.get_quality(), 80);
    // Same version: the file is left as it is.
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));
}

TEST_F(Configs, KeysAreMatchedWithoutRegardToCaseAndWrittenInLowerCase)
{
    for (const char *key : {"InkscapePath", "INKSCAPEPATH", "inkscapepath"}) {
        SCOPED_TRACE(key);
        QByteArray text = CUSTOM_FILE;
        // Changes the spelling of the key and leaves the value alone. In the third round the
        // replacement changes nothing, so that round covers the plain spelling next to "Threads".
        text.replace("inkscapepath =", QByteArray(key) + " =");
        text.replace("threads =", "Threads =");
        write_file(settings(), text);

        TesviraConfigs configs;
        configs.load_from_file();
        EXPECT_EQ(configs.get_inkscape_path(), "/opt/ink/inkscape");
        EXPECT_EQ(configs.get_threads_config(), 6);

        configs.write_to_file();
        // A save writes its own spelling of the keys whatever the file had, so all three spellings
        // end in the same bytes.
        EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));
    }
}

TEST_F(Configs, OlderVersionRewritesTheFileNewerOrEqualLeavesIt)
{
    struct Case {
        const char *stored;
        bool rewritten;
    };
    const Case cases[] = {
        {"1.0.0.0", true},  {"0.9.9.9", true},   {"1.0.99.0", true}, {"1.1.0.0", false},
        {"2.0.0.0", false}, {"1.10.0.0", false}, {"1.1", false},  // missing parts count as 0
        {"garbage", true},                                        // no version to trust: the file is brought up to date
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        QByteArray text = CUSTOM_FILE;
        text.replace("version = 1.1.0.0", QByteArray("version = ") + c.stored);
        // The note shows whether the file was written. A rewrite drops comments, so the text with
        // the note still in it proves that the load left the file alone, even where the stored
        // version equals the current one.
        text.append("; a note added by hand\n");
        write_file(settings(), text);

        TesviraConfigs configs;
        configs.load_from_file();
        EXPECT_EQ(file_text(settings()), str(c.rewritten ? CUSTOM_FILE : text));
    }
}

TEST_F(Configs, MissingVersionRewritesTheFile)
{
    QByteArray text = CUSTOM_FILE;
    // Takes out the whole first section: header, version line and the blank line after it. A
    // missing version is handled like an older one, and the other values survive the rewrite.
    text.remove(0, QByteArray("[Tesvira]\nversion = 1.1.0.0\n\n").size());
    write_file(settings(), text);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));
}

TEST_F(Configs, GettersFallBackToDefaults)
{
    // The arguments are output folder, quality, dpi and threads, in that order. A zero counts as
    // not set, and the getters answer with the default in its place.
    const TesviraConfigs zeros(QString(), 0, 0, 0);
    EXPECT_EQ(zeros.get_quality(), 98);
    EXPECT_EQ(zeros.get_dpi(), 96);
    EXPECT_EQ(zeros.get_threads_config(), 4);
    EXPECT_EQ(zeros.get_output_dir(), "");

    // For threads just 0 means not set; a negative count is a value of its own and comes back
    // unchanged.
    const TesviraConfigs negative(QString(), 98, 96, -3);
    EXPECT_EQ(negative.get_threads_config(), -3);
}

TEST_F(Configs, ToolPathsComeFromTheStoreElseFromTheSearchPath)
{
    struct Case {
        const char *name;
        // Used for both programs in a case. Nothing stored and an empty text both lead to a search
        // of PATH, while a non-empty path wins even if no such file exists, as "/gone/tool" shows.
        std::optional<QString> stored;
        bool tools_on_path;
        QString expected_inkscape;
        QString expected_gs;
    };
    const Case cases[] = {
        {"absent, nothing found", std::nullopt, false, "", ""},
        {"absent, found", std::nullopt, true, fake_bin() + "/inkscape", fake_bin() + "/gs"},
        {"empty, found", QString(""), true, fake_bin() + "/inkscape", fake_bin() + "/gs"},
        {"stored, found elsewhere", QString("/gone/tool"), true, "/gone/tool", "/gone/tool"},
        {"stored, nothing found", QString("/gone/tool"), false, "/gone/tool", "/gone/tool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard search_path("PATH", (c.tools_on_path ? fake_bin() : root.filePath("emptybin")).toUtf8());
        const TesviraConfigs configs(QString(), 98, 96, 4, c.stored, c.stored);
        EXPECT_EQ(configs.get_inkscape_path(), c.expected_inkscape);
        EXPECT_EQ(configs.get_ghostscript_path(), c.expected_gs);
    }
}

TEST_F(Configs, DetectionSearchesAgainAtEveryCall)
{
    // The same store is asked before and after PATH changes. Its second answer differs from the
    // first, so a search that found nothing must not be remembered.
    TesviraConfigs configs;
    EXPECT_EQ(TesviraConfigs::detect_inkscape(), std::nullopt);
    EXPECT_EQ(TesviraConfigs::detect_ghostscript(), std::nullopt);
    EXPECT_EQ(configs.get_inkscape_path(), "");

    EnvGuard search_path("PATH", fake_bin().toUtf8());
    EXPECT_EQ(TesviraConfigs::detect_inkscape(), fake_bin() + "/inkscape");
    EXPECT_EQ(TesviraConfigs::detect_ghostscript(), fake_bin() + "/gs");
    EXPECT_EQ(configs.get_inkscape_path(), fake_bin() + "/inkscape");
}

TEST_F(Configs, SettersCheckTheirRangesAndKeepTheValueOnFailure)
{
    // Each case runs one setter and reads the field back through the matching getter, so a refused
    // value and its effect on the store are checked together.
    struct Case {
        const char *name;
        std::function<void(TesviraConfigs &)> set;
        const char *error;  // nullptr: accepted
        std::function<int(const TesviraConfigs &)> get;
        int expected;
    };
    const auto quality = [](const TesviraConfigs &c) { return c.get_quality(); };
    const auto dpi = [](const TesviraConfigs &c) { return c.get_dpi(); };
    const auto threads = [](const TesviraConfigs &c) { return c.get_threads_config(); };
    const Case cases[] = {
        {"quality 1", [](TesviraConfigs &c) { c.set_quality(1); }, nullptr, quality, 1},
        {"quality 100", [](TesviraConfigs &c) { c.set_quality(100); }, nullptr, quality, 100},
        {"quality 0", [](TesviraConfigs &c) { c.set_quality(0); }, "Quality out of range 1-100", quality, 50},
        {"quality 101", [](TesviraConfigs &c) { c.set_quality(101); }, "Quality out of range 1-100", quality, 50},
        {"dpi 1", [](TesviraConfigs &c) { c.set_dpi(1); }, nullptr, dpi, 1},
        {"dpi 0", [](TesviraConfigs &c) { c.set_dpi(0); }, "DPI cannot less than 1", dpi, 300},
        {"dpi -5", [](TesviraConfigs &c) { c.set_dpi(-5); }, "DPI cannot less than 1", dpi, 300},
        {"threads -5", [](TesviraConfigs &c) { c.set_threads_config(-5); }, nullptr, threads, -5},
        {"threads 64", [](TesviraConfigs &c) { c.set_threads_config(64); }, nullptr, threads, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The starting values 50, 300 and 8 are neither defaults nor values tried in the table.
        // After a refused set_quality(101) the getter must still give 50; a fallback to the
        // default would show as 98.
        TesviraConfigs configs(QString(), 50, 300, 8);
        if (c.error) {
            // Catching by hand allows the message to be compared. ADD_FAILURE covers the case that
            // nothing is thrown; an exception of another type escapes the block and fails the
            // test.
            try {
                c.set(configs);
                ADD_FAILURE() << "no error";
            } catch (const std::invalid_argument &e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_NO_THROW(c.set(configs));
        }
        EXPECT_EQ(c.get(configs), c.expected);
    }
}

TEST_F(Configs, EmptyOutputFolderStoresTheHomeFolder)
{
    TesviraConfigs configs("/before");
    // The setter and the constructor treat an empty output folder differently: the setter puts in
    // the home folder, whereas a store constructed with an empty one gives back an empty text.
    configs.set_output_dir("");
    EXPECT_EQ(configs.get_output_dir(), home_slash());
    configs.set_output_dir("/srv/out");
    EXPECT_EQ(configs.get_output_dir(), "/srv/out");
    // An empty tool path is not replaced by the home folder. The getter then searches PATH, which
    // finds nothing in this fixture, hence the empty result.
    configs.set_inkscape_path("");
    configs.set_ghostscript_path("/x/gs");
    EXPECT_EQ(configs.get_inkscape_path(), "");
    EXPECT_EQ(configs.get_ghostscript_path(), "/x/gs");
}

TEST_F(Configs, HandAddedKeysAndSectionsAreGoneAfterAWrite)
{
    QByteArray text = CUSTOM_FILE;
    // Three kinds of foreign text are added: an unknown key inside a known section, an unknown
    // section and a leading comment. A save builds the file from the store's values instead of
    // editing the old text, so none of them remains.
    text.replace("threads = 6\n", "threads = 6\ncolor = blue\n");
    text.append("[Extra]\nanswer = 42\n");
    text.prepend("# written by hand\n");
    write_file(settings(), text);

    TesviraConfigs configs;
    configs.load_from_file();
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));
}

TEST_F(Configs, PercentSignsAndNonAsciiSurviveAWriteAndARead)
{
    // The writer doubles each percent sign and the reader halves the pairs, so "100%" is stored as
    // "100%%" and "%%" as "%%%%". The text %PATH% must come back as typed and not as the value of
    // the variable.
    const QString dir = QString::fromUtf8("/srv/100%/a %% b/%PATH%/gr\xC3\xBC\xC3\x9F");
    TesviraConfigs written(QString(), 98, 96, 4, QString("/opt/50%/inkscape"));
    written.set_output_dir(dir);
    written.write_to_file();

    const QByteArray text = read_file(settings());
    EXPECT_TRUE(text.contains("lastoutputdir = /srv/100%%/a %%%% b/%%PATH%%/gr\xC3\xBC\xC3\x9F\n")) << text.constData();
    EXPECT_TRUE(text.contains("inkscapepath = /opt/50%%/inkscape\n")) << text.constData();

    TesviraConfigs read;
    read.load_from_file();
    EXPECT_EQ(read.get_output_dir(), dir);
    EXPECT_EQ(read.get_inkscape_path(), "/opt/50%/inkscape");
}

TEST_F(Configs, ValueWithALineBreakCannotAddLinesToTheFile)
{
    // Written out as it stands, this value would open a second [Settings] section with its own
    // thread count. The whole value is dropped instead, and the file is byte for byte that of a
    // store without an output folder.
    TesviraConfigs written("/srv/out\n[Settings]\nthreads = 99");
    written.write_to_file();
    EXPECT_EQ(file_text(settings()), str(FIRST_RUN_FILE));
}

// Whatever a load takes from the file, a save writes so that the next load takes the same: a value
// the writer could not give back is refused by the reader, and the rest of the file still counts.
TEST_F(Configs, EveryValueReadComesBackAfterASave)
{
    // Each case replaces one piece of the custom file and names what both reads must give for the
    // two values it may touch. An expected empty tool path means that the value was refused,
    // because PATH finds no program here.
    struct Case {
        const char *name;
        QByteArray from;
        QByteArray to;
        QString output;  // as read, then after a save and a second read
        QString inkscape;
    };
    const QString ink = "/opt/ink/inkscape";
    // Percent signs pair from the left: in "/srv/%%%/50%%" the first two make one, the third has
    // no partner and stays, and the last two make one, giving "/srv/%%/50%". The zero byte needs
    // the explicit length 8, or the array would end at it. The separator character is split from
    // the "b" after it because a hex escape would otherwise take in that letter as another digit.
    const Case cases[] = {
        {"bare carriage return", "/srv/out", "/tmp/a\rb", "", ink},
        {"bare carriage return at the start", "/srv/out", "\r/tmp/a", "", ink},
        {"carriage return in a tool path", "/opt/ink/inkscape", "/opt/a\rb", "/srv/out", ""},
        {"no output folder", "lastoutputdir = /srv/out\n", "", "", ink},
        {"empty output folder", "lastoutputdir = /srv/out", "lastoutputdir =", "", ink},
        {"blanks around the value", "= /srv/out", "=  \t /srv/out  ", "/srv/out", ink},
        {"blanks inside the value", "/srv/out", "/srv/a  b\tc", "/srv/a  b\tc", ink},
        {"windows line end", "/srv/out\n", "/srv/out\r\n", "/srv/out", ink},
        {"percent signs", "/srv/out", "/srv/%%%/50%%", "/srv/%%/50%", ink},
        {"line separator character", "/srv/out",
         "/srv/a\xE2\x80\xA8"
         "b",
         QString::fromUtf8("/srv/a\xE2\x80\xA8"
                           "b"),
         ink},
        {"zero byte", "/srv/out", QByteArray("/srv/a\0b", 8), "", ink},
        {"equals sign in the value", "/srv/out", "/srv/a=b", "/srv/a=b", ink},
        {"comment sign in the value", "/srv/out", "#/srv/out ;x", "#/srv/out ;x", ink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = CUSTOM_FILE;
        text.replace(c.from, c.to);
        // Stops a case whose searched text does not occur in the file: it would otherwise run on
        // the unchanged file and test nothing.
        ASSERT_NE(text, CUSTOM_FILE);
        write_file(settings(), text);

        TesviraConfigs first;
        first.load_from_file();
        EXPECT_EQ(first.get_output_dir(), c.output);
        EXPECT_EQ(first.get_inkscape_path(), c.inkscape);
        // The rest of the file is read all the same.
        EXPECT_EQ(first.get_dpi(), 150);
        EXPECT_EQ(first.get_ghostscript_path(), "/opt/gs/gs");

        first.write_to_file();
        // Covers the Windows line end as well as the stray carriage returns: a save ends its lines
        // with a plain line feed whatever the file had before.
        EXPECT_FALSE(read_file(settings()).contains('\r')) << file_text(settings());
        // A fresh store, so the values can come just from the file that the first one saved.
        TesviraConfigs second;
        second.load_from_file();
        EXPECT_EQ(second.get_output_dir(), c.output);
        EXPECT_EQ(second.get_inkscape_path(), c.inkscape);
        EXPECT_EQ(second.get_threads_config(), 6);
        EXPECT_EQ(second.get_dpi(), 150);
        EXPECT_EQ(second.get_quality(), 80);
        EXPECT_EQ(second.get_ghostscript_path(), "/opt/gs/gs");
    }
}

// A value set in the window that the file cannot carry as it is is saved as not set, never as
// another value.
TEST_F(Configs, ValueTheFileCannotCarryIsSavedAsNotSet)
{
    struct Case {
        const char *name;
        QString value;
        QString read;
    };
    // The reader strips blanks around a value, so "/tmp/a " would come back as "/tmp/a", a
    // different folder. Such values are saved as empty; percent signs can be escaped and therefore
    // survive.
    const Case cases[] = {
        {"carriage return", "/tmp/a\rb", ""}, {"line break", "/tmp/a\nb", ""},
        {"blank at the end", "/tmp/a ", ""},  {"blank at the start", " /tmp/a", ""},
        {"tab at the end", "/tmp/a\t", ""},   {"percent signs", "/tmp/%%a%", "/tmp/%%a%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same value serves as output folder and as inkscape path, so both are held to one
        // rule. The ghostscript path and the thread count are sound and must come through next to
        // the refused ones.
        TesviraConfigs written(c.value, 98, 96, 6, c.value, QString("/opt/gs/gs"));
        written.write_to_file();
        TesviraConfigs read;
        read.load_from_file();
        EXPECT_EQ(read.get_output_dir(), c.read);
        EXPECT_EQ(read.get_inkscape_path(), c.read);
        EXPECT_EQ(read.get_ghostscript_path(), "/opt/gs/gs");
        EXPECT_EQ(read.get_threads_config(), 6);
    }
}

TEST_F(Configs, MalformedFilesStartWithDefaultsWhereNeeded)
{
    // The initial values are those of the custom file, so a case lists just what its damage
    // changes.
    struct Expected {
        int threads = 6;
        int dpi = 150;
        int quality = 80;
        QString inkscape = "/opt/ink/inkscape";
        QString output = "/srv/out";
    };
    struct Case {
        const char *name;
        QByteArray from;
        QByteArray to;
        Expected expected;
    };
    // Starts from the undamaged expectations and lets the case alter its own copy, which keeps the
    // shared starting values out of reach.
    const auto with = [](auto change) {
        Expected e;
        change(e);
        return e;
    };
    // A key given twice in a section counts as not given, since neither line can be preferred:
    // threads 6 and 8 give the default 4. A repeated section header continues the earlier section,
    // so an output folder under the first [Exports] and a quality under the second both count.
    // Lines starting with ";" or "#" are comments and do not make a key a duplicate.
    const Case cases[] = {
        {"missing section", "[Exports]\nlastoutputdir = /srv/out\ndpi = 150\nquality = 80\n", "", with([](Expected &e) {
             // The three values of the removed section fall back, while those of [Settings] keep
             // what the file says.
             e.dpi = 96;
             e.quality = 98;
             e.output = "";
         })},
        {"missing key", "threads = 6\n", "", with([](Expected &e) { e.threads = 4; })},
        {"section in other capitals", "[Settings]", "[settings]", with([](Expected &e) {
             // Unlike keys, section names must match in case, so the values below this header are
             // not found.
             e.threads = 4;
             e.inkscape = "";
         })},
        {"no whole number", "dpi = 150", "dpi = ninety", with([](Expected &e) { e.dpi = 96; })},
        {"fraction", "threads = 6", "threads = 4.5", with([](Expected &e) { e.threads = 4; })},
        {"too large for a number", "threads = 6", "threads = 99999999999999", with([](Expected &e) { e.threads = 4; })},
        {"quality 0", "quality = 80", "quality = 0", with([](Expected &e) { e.quality = 98; })},
        {"quality 150", "quality = 80", "quality = 150", with([](Expected &e) { e.quality = 98; })},
        {"dpi 0", "dpi = 150", "dpi = 0", with([](Expected &e) { e.dpi = 96; })},
        {"text before the first section", "[Tesvira]", "stray words\nthreads = 12\n[Tesvira]", Expected()},
        {"duplicate key", "threads = 6", "threads = 6\nthreads = 8", with([](Expected &e) { e.threads = 4; })},
        {"duplicate section", "[Exports]\nlastoutputdir = /srv/out\n",
         "[Exports]\nlastoutputdir = /srv/out\n\n[Exports]\n", Expected()},
        {"duplicate key across sections", "[Exports]\nlastoutputdir = /srv/out\n",
         "[Exports]\nlastoutputdir = /srv/out\n\n[Exports]\ndpi = 300\n", with([](Expected &e) { e.dpi = 96; })},
        {"invalid UTF-8 value", "/opt/ink/inkscape", "/opt/\xFF\xFEink", with([](Expected &e) { e.inkscape = ""; })},
        {"invalid UTF-8 section name", "[Exports]", "[Exp\xC3orts]", with([](Expected &e) {
             // The broken byte makes this a different section name, and the keys below it no
             // longer belong to [Exports].
             e.dpi = 96;
             e.quality = 98;
             e.output = "";
         })},
        {"line without =", "threads = 6", "threads 6", with([](Expected &e) { e.threads = 4; })},
        {"windows line ends", "\n", "\r\n", Expected()},
        {"byte order mark", "[Tesvira]", "\xEF\xBB\xBF[Tesvira]", Expected()},
        {"blanks and comments", "dpi = 150", "  dpi\t=   150  \n; dpi = 1\n# dpi = 2", Expected()},
        {"empty file", CUSTOM_FILE, "", with([](Expected &e) {
             // Filled by position: threads, dpi, quality, inkscape, output. Reordering the fields
             // of Expected would silently mix up dpi and quality here.
             e = Expected{4, 96, 98, "", ""};
         })},
        {"binary junk", CUSTOM_FILE, QByteArray("\x00\x01\xFF[\x80]\n=\n", 9), with([](Expected &e) {
             // The length 9 is given because the data starts with a zero byte; as a plain C string
             // it would be empty and repeat the case before.
             e = Expected{4, 96, 98, "", ""};
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = CUSTOM_FILE;
        // Replaces all occurrences, which the case of Windows line ends needs in order to change
        // each line.
        text.replace(c.from, c.to);
        ASSERT_NE(text, CUSTOM_FILE);
        write_file(settings(), text);

        TesviraConfigs configs;
        ASSERT_NO_THROW(configs.load_from_file());
        EXPECT_EQ(configs.get_threads_config(), c.expected.threads);
        EXPECT_EQ(configs.get_dpi(), c.expected.dpi);
        EXPECT_EQ(configs.get_quality(), c.expected.quality);
        EXPECT_EQ(configs.get_inkscape_path(), c.expected.inkscape);
        EXPECT_EQ(configs.get_output_dir(), c.expected.output);
    }
}

TEST_F(Configs, FileNamesAndSizesAreKeptOnlyOnceChanged)
{
    // A file without the keys (every earlier one) gives the defaults, and a save of the defaults
    // writes the file as before.
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_EQ(configs.get_name_template(), "{id}");
    EXPECT_EQ(configs.get_sizes(), "1");
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));

    configs.set_name_template("{n} {label}/ä");
    // Blanks at both ends are cut off and those inside stay as typed: " 1, 2,0.5 " is kept as "1,
    // 2,0.5".
    configs.set_sizes(" 1, 2,0.5 ");
    configs.write_to_file();
    const std::string text = file_text(settings());
    EXPECT_TRUE(QString::fromStdString(text).endsWith("quality = 80\nnames = {n} {label}/ä\nsizes = 1, 2,0.5\n\n"))
        << text;
    TesviraConfigs read;
    read.load_from_file();
    EXPECT_EQ(read.get_name_template(), "{n} {label}/ä");
    EXPECT_EQ(read.get_sizes(), "1, 2,0.5");

    // What a run would refuse is refused here and leaves the stored value, from a setter or a file.
    EXPECT_THROW(read.set_name_template("{width}"), std::invalid_argument);
    // A setter reports a refused value by throwing, whereas a load passes over the same kind of
    // value in silence, as the last part of this test shows.
    EXPECT_THROW(read.set_sizes("0"), std::invalid_argument);
    EXPECT_EQ(read.get_name_template(), "{n} {label}/ä");
    EXPECT_EQ(read.get_sizes(), "1, 2,0.5");
    // The lines land after the blank line that ends the file. A blank line does not close a
    // section, so they still belong to [Exports].
    write_file(settings(), CUSTOM_FILE + "names = {x}\nsizes = -1\n");
    TesviraConfigs refused;
    refused.load_from_file();
    EXPECT_EQ(refused.get_name_template(), "{id}");
    EXPECT_EQ(refused.get_sizes(), "1");
}

TEST_F(Configs, PrintProfileAndBleedAreKeptOnlyOnceChangedAndABleedARunRefusesIsNot)
{
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_EQ(configs.get_output_profile(), "");
    // The default is a text with its unit, not an empty one, yet it is left out of the file just
    // like an unset value.
    EXPECT_EQ(configs.get_bleed(), "0mm");
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));

    configs.set_output_profile("/press/coated.icc");
    configs.set_bleed(" 3 mm ");
    // The refused text must not disturb the 3 mm set just before, which the saved file then
    // confirms.
    EXPECT_THROW(configs.set_bleed("3 furlongs"), std::invalid_argument);
    configs.write_to_file();
    EXPECT_TRUE(QString::fromStdString(file_text(settings()))
                    .endsWith("quality = 80\noutputprofile = /press/coated.icc\nbleed = 3 mm\n\n"))
        << file_text(settings());
    TesviraConfigs read;
    read.load_from_file();
    EXPECT_EQ(read.get_output_profile(), "/press/coated.icc");
    EXPECT_EQ(read.get_bleed(), "3 mm");

    // A negative bleed has a valid form but is refused, and the new store keeps its default.
    write_file(settings(), CUSTOM_FILE + "bleed = -2mm\n");
    TesviraConfigs refused;
    refused.load_from_file();
    EXPECT_EQ(refused.get_bleed(), "0mm");
}

TEST_F(Configs, OnOffChoicesAreKeptOnlyOnceChosenEachUnderItsOwnKey)
{
    // One row for each on/off choice: its key in the file and pointers to its getter and setter,
    // so the same checks run over all of them. A new choice needs a row here and a place in the
    // ordered list at the end of the test.
    struct Choice {
        const char *key;
        bool (TesviraConfigs::*get)() const;
        void (TesviraConfigs::*set)(bool);
    };
    const Choice choices[] = {
        {"overview", &TesviraConfigs::get_overview, &TesviraConfigs::set_overview},
        {"changedonly", &TesviraConfigs::get_changed_only, &TesviraConfigs::set_changed_only},
        {"keepexporting", &TesviraConfigs::get_keep_exporting, &TesviraConfigs::set_keep_exporting},
        {"optimize", &TesviraConfigs::get_optimize, &TesviraConfigs::set_optimize},
        {"pdfx", &TesviraConfigs::get_pdfx, &TesviraConfigs::set_pdfx},
        {"cropmarks", &TesviraConfigs::get_crop_marks, &TesviraConfigs::set_crop_marks},
        {"verifyvectors", &TesviraConfigs::get_verify_vectors, &TesviraConfigs::set_verify_vectors}};
    for (const Choice &choice : choices) {
        const std::string key = choice.key;
        // Off in a file without the key, and a save of it off leaves the file as earlier versions wrote it.
        write_file(settings(), CUSTOM_FILE);
        TesviraConfigs configs;
        configs.load_from_file();
        EXPECT_FALSE((configs.*choice.get)()) << key;
        configs.write_to_file();
        EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE)) << key;

        // On: its own line, and no other choice goes with it.
        (configs.*choice.set)(true);
        configs.write_to_file();
        const std::string text = file_text(settings());
        EXPECT_TRUE(
            QString::fromStdString(text).endsWith(QString::fromStdString("quality = 80\n" + key + " = true\n\n")))
            << text;
        TesviraConfigs read;
        read.load_from_file();
        // Comparing addresses makes the expectation true for the row that was switched on and
        // false for the others, so a key wired to the wrong field shows up.
        for (const Choice &other : choices)
            EXPECT_EQ((read.*other.get)(), &other == &choice) << key << " read as " << other.key;

        // Only the writer's own words count; anything else leaves the store's value.
        const struct {
            // Appended directly after "=", so " true " also checks that blanks around the word are
            // ignored.
            std::string value;
            std::optional<bool> gives;  // nothing: the store keeps what it had
        } cases[] = {{"false", false}, {"yes", std::nullopt}, {"1", std::nullopt}, {" true ", true}};
        for (const auto &c : cases) {
            // Both starting values are needed to tell "kept" from "set". With "yes", a store that
            // was off must stay off and one that was on must stay on; a reader that took "yes" for
            // false would pass the first round and fail the second.
            for (const bool before : {false, true}) {
                write_file(settings(), CUSTOM_FILE + QByteArray::fromStdString(key + " =" + c.value + "\n"));
                TesviraConfigs loaded;
                (loaded.*choice.set)(before);
                loaded.load_from_file();
                EXPECT_EQ((loaded.*choice.get)(), c.gives.value_or(before))
                    << key << " =" << c.value << " over " << before;
            }
        }
    }

    // All on: in the order the file has always listed its keys, the newest last.
    TesviraConfigs all;
    all.set_overview(true);
    all.set_changed_only(true);
    all.set_keep_exporting(true);
    all.set_optimize(true);
    all.set_pdfx(true);
    all.set_crop_marks(true);
    all.set_verify_vectors(true);
    // Checked on the text itself, without a save and a read. A choice that is off has no line, so
    // all seven must be on for the full order to appear.
    EXPECT_TRUE(QString::fromUtf8(all.settings_text())
                    .endsWith("overview = true\nchangedonly = true\nkeepexporting = true\noptimize = true\n"
                              "pdfx = true\ncropmarks = true\nverifyvectors = true\n\n"))
        << all.settings_text().toStdString();
}

TEST_F(Configs, PlatformSetsAreKeptOnlyOnceChosen)
{
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_TRUE(configs.get_presets().empty());
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));

    configs.set_presets({Preset::Android, Preset::Favicon});
    configs.write_to_file();
    EXPECT_TRUE(QString::fromStdString(file_text(settings())).endsWith("quality = 80\npresets = android,favicon\n\n"))
        << file_text(settings());
    TesviraConfigs read;
    read.load_from_file();
    EXPECT_EQ(read.get_presets(), (std::vector<Preset>{Preset::Android, Preset::Favicon}));

    // Read as the command reads --preset; a name no set has leaves the store's own sets.
    const struct {
        // The first line shows that case and blanks are ignored and that the sets come back in a
        // fixed order, not in that of the line. In the second, one unknown name discards the whole
        // list, the valid "ios" included. An empty list changes nothing either.
        const char *line;
        std::vector<Preset> gives;
    } cases[] = {
        {"presets = favicon, IOS\n", {Preset::Ios, Preset::Favicon}},
        {"presets = ios,windows\n", {Preset::Android}},
        {"presets =\n", {Preset::Android}},
    };
    for (const auto &c : cases) {
        write_file(settings(), CUSTOM_FILE + c.line);
        TesviraConfigs loaded;
        // Android occurs in none of the lines, so finding it afterwards means that the load left
        // the store's sets alone.
        loaded.set_presets({Preset::Android});
        loaded.load_from_file();
        EXPECT_EQ(loaded.get_presets(), c.gives) << c.line;
    }
}

TEST_F(Configs, TheManifestIsWrittenUnlessTurnedOffAndOnlyOffIsKept)
{
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    // This choice is on by default, the reverse of those in the on/off table: a file without the
    // key means on, and the line that gets written is the one saying false.
    EXPECT_TRUE(configs.get_write_manifest());
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));

    configs.set_write_manifest(false);
    configs.write_to_file();
    EXPECT_TRUE(QString::fromStdString(file_text(settings())).endsWith("quality = 80\nwritemanifest = false\n\n"))
        << file_text(settings());
    TesviraConfigs read;
    read.load_from_file();
    EXPECT_FALSE(read.get_write_manifest());
}

TEST_F(Configs, TheCacheFolderIsWrittenOnlyWhenSet)
{
    write_file(settings(), CUSTOM_FILE);
    TesviraConfigs configs;
    configs.load_from_file();
    EXPECT_EQ(configs.get_cache_folder(), "");
    configs.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));

    // The blank within the path must stay, while those at the ends are cut off.
    configs.set_cache_folder(" /srv/shared cache/tesvira ");
    configs.write_to_file();
    EXPECT_TRUE(QString::fromStdString(file_text(settings()))
                    .endsWith("quality = 80\ncachefolder = /srv/shared cache/tesvira\n\n"))
        << file_text(settings());
    TesviraConfigs read;
    read.load_from_file();
    EXPECT_EQ(read.get_cache_folder(), "/srv/shared cache/tesvira");
    // Here an empty text clears the setting and its line leaves the file, unlike the output
    // folder, where the setter puts in the home folder.
    read.set_cache_folder("");
    read.write_to_file();
    EXPECT_EQ(file_text(settings()), str(CUSTOM_FILE));
}

TEST_F(Configs, FileThatStaysUnreadableAfterAWriteIsWrittenOnceAndTheLoadGoesOn)
{
    // Permission bits cannot make the file unreadable for root, and a file the store has replaced is
    // readable by its owner again. A chain of symbolic links longer than the system follows (40 on
    // Linux) keeps the name unreadable, while the save resolves the chain itself and replaces the
    // file at its end, so every write succeeds and every read fails.
    const QString target = TesviraConfigs::config_dir() + "/target.conf";
    write_file(target, CUSTOM_FILE);
    QString next = target;
    // Each link points to the one before it: link0 to the target, link1 to link0, up to link59.
    // The settings name then points to link59, so opening it means following 61 links.
    for (int i = 0; i < 60; ++i) {
        const QString link = TesviraConfigs::config_dir() + QString("/link%1").arg(i);
        ASSERT_TRUE(QFile::link(next, link));
        next = link;
    }
    ASSERT_TRUE(QFile::link(next, settings()));
    // Checks the setup first: on a system that follows longer chains the load would succeed, and
    // the rest would test something else.
    ASSERT_FALSE(QFile(settings()).open(QIODevice::ReadOnly)) << "the settings file must be unreadable here";

    // These values differ both from the defaults and from those in the target file. Getting 9, 200
    // and 70 back shows that the load kept what was in memory and took nothing from the file at
    // the end of the chain.
    TesviraConfigs configs(QString(), 70, 200, 9);
    ASSERT_NO_THROW(configs.load_from_file());
    EXPECT_EQ(configs.get_threads_config(), 9);
    EXPECT_EQ(configs.get_dpi(), 200);
    EXPECT_EQ(configs.get_quality(), 70);

    QByteArray expected = FIRST_RUN_FILE;
    expected.replace("threads = 4", "threads = 9")
        .replace("dpi = 96", "dpi = 200")
        .replace("quality = 98", "quality = 70");
    // Read through the target's own name, because the settings name cannot be opened. The file now
    // holds the store's values in place of the custom ones.
    EXPECT_EQ(file_text(target), str(expected));
}

TEST_F(Configs, SettingsPathThatCannotBeReadNorWrittenKeepsTheValuesInMemory)
{
    // A folder where the file should be: neither reading nor replacing it can succeed.
    ASSERT_TRUE(QDir().mkpath(settings()));
    TesviraConfigs configs(QString(), 70, 200, 9);
    // A load has to survive both failures, the read and the write that follows it, because the
    // program starts with it.
    ASSERT_NO_THROW(configs.load_from_file());
    EXPECT_EQ(configs.get_threads_config(), 9);
    EXPECT_EQ(configs.get_dpi(), 200);

    try {
        // An explicit save, in contrast, must report the failure, so that the caller learns the
        // settings were not kept.
        configs.write_to_file();
        ADD_FAILURE() << "no error";
    } catch (const TesviraFileError &e) {
        // Just the beginning with the path is compared; whatever follows it in the message is left
        // open.
        EXPECT_TRUE(e.text().startsWith("Cannot write the settings file " + settings())) << e.what();
    }
    // The failed save must not have removed or replaced the folder that stands in its way.
    EXPECT_TRUE(QFileInfo(settings()).isDir());
}

}  // namespace
