// The command line pre-fills the window: every field must come out as typed, and a help request or a
// malformed line must end the program with the right status and stream before any window exists.
#include "engine/options/tesviraoptions.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every field, so a failure names the one that differs.
QStringList fields(const TesviraOptions &o)
{
    // QString compares a null string equal to an empty one, so the pattern is written in two
    // forms: no -p gives pattern=<absent>, an empty -p gives pattern=[].
    return {
        "inputfile=" + o.inputfile,
        "outputdir=" + o.outputdir,
        "pattern=" + (o.pattern.isNull() ? QStringLiteral("<absent>") : "[" + o.pattern + "]"),
        "with_jpg=" + QString::number(o.with_jpg),
        "with_png=" + QString::number(o.with_png),
        "with_eps=" + QString::number(o.with_eps),
        "with_pdf=" + QString::number(o.with_pdf),
        "with_svg=" + QString::number(o.with_svg),
        "with_booklet=" + QString::number(o.with_booklet),
        "with_webp=" + QString::number(o.with_webp),
        "colorspace=" + o.colorspace,
        "with_zip=" + QString::number(o.with_zip),
        "dpi=" + QString::number(o.dpi),
        "quality=" + QString::number(o.quality),
        "inkscape_path=" + o.inkscape_path,
        "ghostscript_path=" + o.ghostscript_path,
        "threads=" + QString::number(o.threads),
        "presets=" + screensets::text(o.presets),
        "optimize=" + QString::number(o.optimize),
    };
}

// The help texts as a user reads them: the run of blanks in -p's text shows as one.
const char *const help_texts[] = {
    "SVG file to be processed",
    "Output directoy name to save your exported files",
    "ID pattern to be processed, i.e: icon -> it will export all objects which have object id prefixed with icon",
    "Export to JPG format",
    "Export to PNG Format",
    "Export to EPS format",
    "Export to PDF",
    "Export to optimized SVG",
    "Export to PDF with multiple page (Booklet)",
    "Export to WEBP format",
    "Use CMYK colorspace for JPG, PDF, EPS, or booklet format",
    "Zip all exported files based on its name",
    "DPI for PNG/JPG/PDF, default value is 96",
    "Compression quality for JPG export, default value is 90",
    "Platform sets of each object: android, ios, favicon, several with commas",
    "Smaller files of the same pixels (optipng for PNG)",
};

// Each case applies its changes to a default-constructed record and compares that with what the
// parser returns. A field the case does not mention is checked too: it must have kept its default.
TEST(Console, CommandLinesFillTheRecord)
{
    struct Case {
        const char *name;
        QStringList arguments;
        std::function<void(TesviraOptions &)> expected;  // changes from the defaults
    };
    const Case cases[] = {
        {"nothing given", {}, [](TesviraOptions &) {}},
        {"typical start",
         {"icons.svg", "-o", "/out/", "-p", "^icon\\d+$", "--png", "--pdf"},
         [](TesviraOptions &o) {
             o.inputfile = "icons.svg";
             o.outputdir = "/out/";
             o.pattern = "^icon\\d+$";
             o.with_png = o.with_pdf = true;
         }},
        {"every flag",
         {"--jpg", "--png", "--eps", "--pdf", "--svg", "--booklet", "--webp", "--with-zip"},
         [](TesviraOptions &o) {
             o.with_jpg = o.with_png = o.with_eps = o.with_pdf = true;
             o.with_svg = o.with_booklet = o.with_webp = o.with_zip = true;
         }},
        {"unique beginnings of long options",
         {"--col", "cmyk", "--b", "--wi", "--we", "--j", "--q", "7", "--d=300"},
         [](TesviraOptions &o) {
             // A long option may be cut down to a beginning that fits one option alone. One letter
             // is enough for --b and --j, but --wi and --we need two to tell --with-zip from
             // --webp.
             o.colorspace = "cmyk";
             o.with_booklet = o.with_zip = o.with_webp = o.with_jpg = true;
             o.quality = 7;
             o.dpi = 300;
         }},
        {"values joined to the option",
         {"--colorspace=cmyk", "--dpi=-5", "-ofoo", "-p^x", "--quality=100"},
         [](TesviraOptions &o) {
             o.colorspace = "cmyk";
             o.dpi = -5;
             o.outputdir = "foo";
             o.pattern = "^x";
             o.quality = 100;
         }},
        {"negative numbers as the next argument",
         {"--dpi", "-5", "--quality", "-1", "in.svg"},
         [](TesviraOptions &o) {
             // A leading dash does not make -5 an option here: it is taken as the value of --dpi,
             // and the parser holds neither number to a range. By contrast, -o followed by --png
             // counts as a missing value.
             o.dpi = -5;
             o.quality = -1;
             o.inputfile = "in.svg";
         }},
        {"zero passes through", {"--dpi", "0", "--quality", "0"}, [](TesviraOptions &o) { o.dpi = o.quality = 0; }},
        {"last value counts, repeated flag stays set",
         {"--dpi", "1", "-o", "a", "--png", "--colorspace", "cmyk", "--dpi", "2", "-o", "b", "--png", "--colorspace",
          "rgb"},
         [](TesviraOptions &o) {
             // The later -o and --colorspace win in the same way as the second --dpi. The colour
             // space ends at rgb, which is the default and so needs no line here.
             o.dpi = 2;
             o.outputdir = "b";
             o.with_png = true;
         }},
        {"second positional dropped", {"a.svg", "b.svg"}, [](TesviraOptions &o) { o.inputfile = "a.svg"; }},
        {"unknown options dropped without taking a value",
         {"--unknown", "a.svg", "-x", "--png", "--foo=bar", "-zq", "--eps"},
         [](TesviraOptions &o) {
             // An unknown option is dropped alone, so a.svg after --unknown is still the input
             // file. --foo=bar goes with its joined value, and -zq goes as a whole.
             o.inputfile = "a.svg";
             o.with_png = o.with_eps = true;
         }},
        {"empty output folder", {"-o", ""}, [](TesviraOptions &o) { o.outputdir = ""; }},
        {"empty pattern is given, not absent", {"-p", ""}, [](TesviraOptions &o) { o.pattern = ""; }},
        {"everything after -- is positional", {"--", "-o", "x"}, [](TesviraOptions &o) { o.inputfile = "-o"; }},
        {"platform sets as the command takes them, optimised",
         {"--preset", "favicon, Android,favicon", "--optimize"},
         [](TesviraOptions &o) {
             // Set names are matched without regard to case or to blanks after the commas, and the
             // second favicon adds nothing.
             o.presets = {Preset::Android, Preset::Favicon};
             o.optimize = true;
         }},
    };
    for (const Case &c : cases) {
        TesviraOptions expected;
        c.expected(expected);
        try {
            EXPECT_EQ(fields(TesviraOptions::parse(c.arguments)), fields(expected)) << c.name;
        } catch (const TesviraOptionsExit &exit) {
            ADD_FAILURE() << c.name << ": ended with " << exit.status << ": " << exit.what();
        }
    }
}

// The defaults are spelled out as literals because the table above compares the parser with the
// record's own defaults; if both changed together, it would still pass.
TEST(Console, DefaultsMatchAnEmptyCommandLine)
{
    const TesviraOptions o = TesviraOptions::parse({});
    EXPECT_EQ(o.outputdir, QDir::homePath() + "/");
    // An empty pattern would pass isEmpty as well, although it means that -p was given.
    EXPECT_TRUE(o.pattern.isNull());
    EXPECT_EQ(o.colorspace, "rgb");
    EXPECT_EQ(o.dpi, 96);
    EXPECT_EQ(o.quality, 90);
}

// A refused line ends in an exception that carries the status and the text for both streams, so it
// can be checked here without starting the program.
TEST(Console, MalformedLinesEndWithStatusTwo)
{
    struct Case {
        QStringList arguments;
        const char *option;            // as the error message must name it
        const char *quoted = nullptr;  // the user's text, when the message must repeat it as typed
    };
    // A recognised option, even shortened as in --pn, is not taken as a value. --p fits --pdf,
    // --png and --preset and so is ambiguous, --png takes no value, and 99999999999 does not fit a
    // 32-bit int. Unlike the preset names, the colour space is case-sensitive, so CMYK is refused.
    // The message names the shortened --col in full but repeats the ambiguous --p as typed.
    const Case cases[] = {
        {{"-o"}, "-o"},
        {{"-o", "--png"}, "-o"},
        {{"-o", "--pn"}, "-o"},
        {{"-p", "-o", "x"}, "-p"},
        {{"--dpi"}, "--dpi"},
        {{"--quality", "--dpi", "3"}, "--quality"},
        {{"--colorspace", "CMYK"}, "--colorspace"},
        {{"--colorspace=grey"}, "--colorspace"},
        {{"--dpi", "12px"}, "--dpi"},
        {{"--quality", "1.5"}, "--quality"},
        {{"--dpi", "99999999999"}, "--dpi"},
        {{"--p"}, "--p"},
        {{"in.svg", "--w"}, "--w"},
        {{"--png=yes"}, "--png"},
        {{"--preset", "android,windows"}, "--preset", "\"windows\" is none of android, ios, favicon"},
        {{"--preset", ""}, "--preset", "a set is missing"},
        // The parser's message template has placeholders of the same form: user text holding one
        // must come out as typed, and must not send the message building round in circles.
        {{"--dpi", "%value%"}, "--dpi", "('%value%')"},
        {{"--quality", "%value%"}, "--quality", "('%value%')"},
        {{"--colorspace", "%value%"}, "--colorspace", "('%value%')"},
        {{"--dpi=%value%%value%"}, "--dpi", "('%value%%value%')"},
        {{"--col", "%canonical_option%"}, "--colorspace", "('%canonical_option%')"},
        {{"--dpi", "%original_token%"}, "--dpi", "('%original_token%')"},
        {{"--quality", "%prefix%%option%"}, "--quality", "('%prefix%%option%')"},
        {{"--dpi", "100%"}, "--dpi", "('100%')"},
        {{"--p=%canonical_option%"}, "--p=%canonical_option%"},
    };
    for (const Case &c : cases) {
        const QString line = c.arguments.join(' ');
        try {
            TesviraOptions::parse(c.arguments);
            ADD_FAILURE() << line.toStdString() << ": accepted";
        } catch (const TesviraOptionsExit &exit) {
            EXPECT_EQ(exit.status, 2) << line.toStdString();
            EXPECT_TRUE(exit.standard_output.isEmpty()) << line.toStdString();
            EXPECT_TRUE(exit.standard_error.startsWith("usage: tesvira-qt ")) << exit.what();
            EXPECT_TRUE(exit.standard_error.contains("tesvira-qt: error: ")) << exit.what();
            // The name is looked for with its single quotes, so an unquoted mention of the same
            // option in the usage text does not satisfy the check.
            EXPECT_TRUE(exit.standard_error.contains(QStringLiteral("'%1'").arg(QLatin1String(c.option))))
                << exit.what();
            if (c.quoted) {
                EXPECT_TRUE(exit.standard_error.contains(QLatin1String(c.quoted))) << exit.what();
            }
        }
    }
}

TEST(Console, HelpIsReflowedToTheTerminalWidth)
{
    // The help takes its width from COLUMNS, and 50 forces the longer texts to wrap. The variable
    // belongs to the whole process, so it is removed at the end to keep later tests from
    // inheriting it.
    qputenv("COLUMNS", "50");
    try {
        TesviraOptions::parse({"--png", "-h"});
        ADD_FAILURE() << "help did not end the parse";
    } catch (const TesviraOptionsExit &exit) {
        EXPECT_EQ(exit.status, 0);
        EXPECT_TRUE(exit.standard_error.isEmpty());
        for (QString line : exit.standard_output.split('\n'))
            EXPECT_LE(line.remove(QRegularExpression("\\s+$")).size(), 50) << line.toStdString();
        // simplified turns each line break and run of blanks into one space, so a help text
        // wrapped over several lines can be found as one string.
        const QString flowed = exit.standard_output.simplified();
        for (const char *text : help_texts)
            EXPECT_TRUE(flowed.contains(QLatin1String(text))) << text;
    }
    qunsetenv("COLUMNS");
}

// A program of its own on the same parser: its name in every message, unknown arguments refused
// when it is not lenient, required arguments asked for, choices held to their list.
TEST(Console, AnotherProgramsSyntax)
{
    // The option table holds pointers to these variables and parse writes through them, so they
    // must live as long as the syntax is used.
    QString name;
    QString mode = "slow";
    int count = 1;
    bool flag = false;
    QString input;
    CommandLineSyntax syntax;
    syntax.program = "other";
    syntax.description = "Another program.";
    syntax.positional_name = "file";
    syntax.positional_help = "The file";
    syntax.positional = &input;
    syntax.positional_required = true;
    syntax.lenient = false;
    // An entry holds the long and short names, the kind, the placeholder shown in the usage, the
    // help text, the target, the permitted values and whether the option is required. The target's
    // type must suit the kind: QString for Text and Choice, int for Number, bool for Flag. The
    // leading comma in ",n" means that there is no long name.
    syntax.options = {
        {"help,h", CommandLineOption::Kind::Help, nullptr, "Help", {}, {}},
        {",n", CommandLineOption::Kind::Text, "NAME", "Name", &name, {}, true},
        {"mode", CommandLineOption::Kind::Choice, "MODE", "Mode", &mode, {"slow", "fast"}},
        {"count,c", CommandLineOption::Kind::Number, "N", "Count", &count, {}},
        {"flag", CommandLineOption::Kind::Flag, nullptr, "Flag", &flag, {}},
    };

    // --mo and --fl are unique beginnings, and -c is given once apart and once joined; the later
    // -c4 replaces the 3.
    syntax.parse({"f.txt", "-nx", "--mo=fast", "-c", "3", "-c4", "--fl"});
    EXPECT_EQ(input, "f.txt");
    EXPECT_EQ(name, "x");
    EXPECT_EQ(mode, "fast");
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(flag);

    struct Case {
        QStringList arguments;
        const char *error;
    };
    // Each line is wrong in one point, so the expected message does not depend on the order in
    // which errors are found. In the last row --flag is recognised as an option and leaves -n
    // without its value.
    const Case cases[] = {
        {{"f.txt"}, "other: error: the option '-n' is required"},
        {{"-n", "x"}, "other: error: the argument 'file' is required"},
        {{"f.txt", "-n", "x", "--unknown"}, "other: error: unrecognised option '--unknown'"},
        {{"f.txt", "g.txt", "-n", "x"}, "other: error: unrecognized argument: 'g.txt'"},
        {{"f.txt", "-n", "x", "--mode", "Fast"}, "other: error: the argument ('Fast') for option '--mode' is invalid"},
        {{"f.txt", "-n", "--flag"}, "other: error: the required argument for option '-n' is missing"},
    };
    qputenv("COLUMNS", "200");  // the usage on one line
    for (const Case &c : cases) {
        try {
            syntax.parse(c.arguments);
            ADD_FAILURE() << c.arguments.join(' ').toStdString() << ": accepted";
        } catch (const TesviraOptionsExit &exit) {
            EXPECT_EQ(exit.status, 2) << exit.what();
            // Required parts stand without square brackets, a short name is shown in preference to
            // the long one, and the positional argument comes last.
            EXPECT_TRUE(
                exit.standard_error.startsWith("usage: other [-h] -n NAME [--mode MODE] [-c N] [--flag] file\n"))
                << exit.what();
            EXPECT_TRUE(exit.standard_error.contains(QLatin1String(c.error))) << exit.what();
        }
    }
    try {
        // refuse turns down a line for a reason of the caller's own, with the same exception and
        // status as a syntax error.
        syntax.refuse("not today");
        ADD_FAILURE() << "refuse returned";
    } catch (const TesviraOptionsExit &exit) {
        EXPECT_EQ(exit.status, 2);
        EXPECT_TRUE(exit.standard_error.endsWith("other: error: not today\n")) << exit.what();
    }
    qunsetenv("COLUMNS");
}

struct ProgramRun {
    // Stays at -1 if the program does not start, runs out of time or crashes. A normal exit cannot
    // give that value, as its codes run from 0 to 255.
    int status = -1;
    QString out;
    QString err;
};

// The environment is taken by value, so the runtime folder is added to a copy. That folder is
// declared before the process and is therefore removed after the process object is gone.
ProgramRun run_binary(const QStringList &arguments, QProcessEnvironment environment)
{
    // A private runtime folder keeps the toolkit's warning about a missing one off standard error.
    QTemporaryDir runtime;
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESVIRA_BINARY), arguments);
    ProgramRun run;
    // The wait also fails for a program that did not start. One still running after 60 seconds is
    // killed, and the second wait collects it before the QProcess is destroyed; both output
    // strings then stay empty.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(Console, HelpRequestPrintsEverythingAndExitsZero)
{
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    // At 1000 columns the help texts are not wrapped, so each can be searched for without joining
    // lines first.
    offscreen.insert("COLUMNS", "1000");
    // Without a display the program can only start if the toolkit took "-platform offscreen" for
    // itself, and the leftover "-platform" must not reach the parser as "-p latform".
    QProcessEnvironment no_display = offscreen;
    no_display.remove("QT_QPA_PLATFORM");
    no_display.remove("DISPLAY");
    no_display.remove("WAYLAND_DISPLAY");

    struct Case {
        QStringList arguments;
        QProcessEnvironment environment;
    };
    // The last row has neither a display nor a platform argument, so the help must be answered
    // before the toolkit needs one.
    const Case cases[] = {
        {{"--help"}, offscreen},
        {{"in.svg", "-h"}, offscreen},
        {{"-platform", "offscreen", "--help"}, no_display},
        {{"--help"}, no_display},
    };
    for (const Case &c : cases) {
        const ProgramRun run = run_binary(c.arguments, c.environment);
        const std::string line = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.status, 0) << line << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("usage: tesvira-qt ")) << line;
        EXPECT_TRUE(run.out.contains("\nTesvira: More Export, Less Effort!\n")) << line;
        for (const char *text : help_texts)
            EXPECT_TRUE(run.out.contains(QLatin1String(text))) << line << ": " << text;
        for (const char *name :
             {"inputfile", "-h", "--help", "-o", "-p", "--jpg", "--png", "--eps", "--pdf", "--svg", "--booklet",
              "--webp", "--colorspace", "--with-zip", "--dpi", "--quality", "--preset", "--optimize"})
            EXPECT_TRUE(run.out.contains(QLatin1String(name))) << line << ": " << name;
        // This also rules out warnings from the toolkit, which the exit status would not reveal.
        EXPECT_TRUE(run.err.isEmpty()) << line << ": " << run.err.toStdString();
    }
}

TEST(Console, VersionAndAMissingDisplayAreAnsweredWithoutAWindow)
{
    QProcessEnvironment no_display = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        no_display.remove(name);

    // --vers is a unique beginning of --version, so this also checks the shortened form on the
    // real program.
    const ProgramRun version = run_binary({"--vers"}, no_display);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tesvira-qt 1.1.0.0\n");

    // Without a display the window cannot open: say so, and where to turn instead.
    const ProgramRun window = run_binary({"drawing.svg", "--png"}, no_display);
    // Status 1 marks a well-formed line that cannot be carried out here, as distinct from 2 for a
    // malformed one.
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.out.isEmpty());
    EXPECT_TRUE(window.err.contains("no display found")) << window.err.toStdString();
    EXPECT_TRUE(window.err.contains("tesvira --help")) << window.err.toStdString();
}

TEST(Console, MalformedLineExitsTwoBeforeAnyWindow)
{
    // No display either: the line is refused before one is needed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    struct Case {
        QStringList arguments;
        // Includes the single quotes. In the last row it is the user's value rather than an option
        // name, since that text must come out as typed.
        const char *option;
    };
    const Case cases[] = {
        {{"in.svg", "--colorspace", "CMYK", "--png"}, "'--colorspace'"},
        {{"-o"}, "'-o'"},
        {{"--dpi", "%value%"}, "'%value%'"},
    };
    for (const Case &c : cases) {
        const ProgramRun run = run_binary(c.arguments, environment);
        const std::string line = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_TRUE(run.out.isEmpty()) << line << ": " << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith("usage: tesvira-qt ")) << line << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("tesvira-qt: error: ")) << line;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.option))) << line;
    }
}

}  // namespace
