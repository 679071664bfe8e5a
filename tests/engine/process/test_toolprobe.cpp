// The probes decide whether an export may start: a wrong program must be refused, and every way a
// program can fail to answer must surface as its own error, never as a valid tool.
#include "engine/error.h"
#include "engine/process/toolprobe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs small scripts, a junk file and the installed programs through the probes and checks how
// each attempt ends. write_program puts the files into a test's temporary folder, probe turns a
// return value or an exception into one Outcome, and outcome_name turns that into text for the
// comparison. A table pairs each check with a path and the expected end. A hanging script is tried
// apart with a short limit, and the last test compares command lines alone. The programs in
// /usr/bin have to be installed.
QString write_program(const QTemporaryDir &dir, const QString &name, const QByteArray &content,
                      QFile::Permissions permissions)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. ADD_FAILURE just records it, so the path is still
    // returned and the test goes on.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.close();
    // Set after closing: Linux refuses to start a file that is still open for writing, and a file
    // made by QFile has no execute bit of its own.
    file.setPermissions(permissions);
    return path;
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions not_executable = QFile::ReadOwner | QFile::WriteOwner;

enum class Outcome { Valid, Invalid, Missing, CannotStart, BadExit };

const char *outcome_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Valid: return "valid";
    case Outcome::Invalid: return "invalid";
    case Outcome::Missing: return "TesviraToolMissingError";
    case Outcome::CannotStart: return "TesviraLaunchError";
    case Outcome::BadExit: return "TesviraToolExitError";
    }
    return "?";
}

// The message is written when an exception is caught and left alone for a returned answer. An
// exception of another type passes through and fails the test.
Outcome probe(const std::function<bool(const QString &)> &check, const QString &path, QString &message)
{
    try {
        return check(path) ? Outcome::Valid : Outcome::Invalid;
    } catch (const TesviraToolMissingError &error) {
        message = error.text();
        return Outcome::Missing;
    } catch (const TesviraLaunchError &error) {
        message = error.text();
        return Outcome::CannotStart;
    } catch (const TesviraToolExitError &error) {
        message = error.text();
        return Outcome::BadExit;
    }
}

TEST(ToolProbe, RecognisesTheProgramsAndSeparatesEveryFailure)
{
    QTemporaryDir dir;
    const auto script = [&](const char *name, const QByteArray &body) {
        return write_program(dir, name, "#!/bin/sh\n" + body + "\n", executable);
    };
    // Each name is printed for one argument alone, so a probe that asked with the wrong one would
    // read the other name or nothing and come out Invalid.
    const QString answers_both = script("answers-both",
                                        "case \"$1\" in\n"
                                        "  --version) echo 'Inkscape 1.2.2' ;;\n"
                                        "  --help) echo 'GPL Ghostscript 10.00.0' ;;\n"
                                        "esac");
    const QString other = script("other", "echo 'Some Other Tool 1.0'");
    const QString lower_case = script("lower-case", "echo 'inkscape ghostscript'");
    const QString on_stderr = script("on-stderr", "echo 'Inkscape 1.2 and Ghostscript' >&2");
    // The right names are printed, yet the status has to win. The words after the colon let the
    // table check that the error carries the program's output.
    const QString exits_3 = script("exits-3", "echo 'Inkscape 1.2 and Ghostscript: broken install'; exit 3");
    // $$ is the script's own process ID, so it ends by a signal and not with an exit status.
    const QString crashes = script("crashes", "echo 'Inkscape and Ghostscript'; kill -SEGV $$");
    const QString no_permission = write_program(dir, "no-permission", "#!/bin/sh\necho Inkscape Ghostscript\n",
                                                not_executable);
    // Executable by its permissions, but without a #! line or a program header, so the system
    // cannot start it.
    const QString not_a_program = write_program(dir, "garbage", QByteArray(64, '\x01'), executable);

    const auto inkscape = [](const QString &path) { return toolprobe::is_inkscape(path); };
    const auto ghostscript = [](const QString &path) { return toolprobe::is_ghostscript(path); };
    const auto optipng = [](const QString &path) { return toolprobe::is_optipng(path); };
    struct Case {
        const char *name;
        std::function<bool(const QString &)> check;
        QString path;
        Outcome expected;
        const char *message_holds;
    };
    // Missing is expected where nothing exists at the path; a file or folder that exists but
    // cannot be run is CannotStart.
    const Case cases[] = {
        {"real inkscape", inkscape, "/usr/bin/inkscape", Outcome::Valid, ""},
        {"real gs", ghostscript, "/usr/bin/gs", Outcome::Valid, ""},
        {"gs picked as inkscape", inkscape, "/usr/bin/gs", Outcome::Invalid, ""},
        {"inkscape picked as gs", ghostscript, "/usr/bin/inkscape", Outcome::Invalid, ""},
        {"real optipng", optipng, "/usr/bin/optipng", Outcome::Valid, ""},
        {"gs picked as optipng", optipng, "/usr/bin/gs", Outcome::Invalid, ""},
        {"each probe argument", inkscape, answers_both, Outcome::Valid, ""},
        {"each probe argument", ghostscript, answers_both, Outcome::Valid, ""},
        {"other program", inkscape, other, Outcome::Invalid, ""},
        {"other program", ghostscript, other, Outcome::Invalid, ""},
        {"case-sensitive", inkscape, lower_case, Outcome::Invalid, ""},
        {"case-sensitive", ghostscript, lower_case, Outcome::Invalid, ""},
        {"standard error is merged", inkscape, on_stderr, Outcome::Valid, ""},
        {"standard error is merged", ghostscript, on_stderr, Outcome::Valid, ""},
        {"missing path", inkscape, dir.filePath("absent"), Outcome::Missing, "absent"},
        {"missing path", ghostscript, dir.filePath("absent"), Outcome::Missing, "absent"},
        {"no execute permission", inkscape, no_permission, Outcome::CannotStart, "no-permission"},
        {"folder", ghostscript, dir.path(), Outcome::CannotStart, "folder"},
        {"not an executable format", inkscape, not_a_program, Outcome::CannotStart, "garbage"},
        {"exit status 3", inkscape, exits_3, Outcome::BadExit, "exit status 3"},
        {"exit status 3", ghostscript, exits_3, Outcome::BadExit, "broken install"},
        {"crash", inkscape, crashes, Outcome::BadExit, "crashed"},
    };
    for (const Case &c : cases) {
        QString message;
        const Outcome outcome = probe(c.check, c.path, message);
        // One side is a std::string so that the text is compared and not two pointers, and a
        // failure prints names instead of numbers.
        EXPECT_EQ(outcome_name(outcome), std::string(outcome_name(c.expected)))
            << c.name << " (" << c.path.toStdString() << "): " << message.toStdString();
        EXPECT_TRUE(message.contains(c.message_holds)) << c.name << ": " << message.toStdString();
    }
}

TEST(ToolProbe, HungProgramFailsAfterTheTimeout)
{
    QTemporaryDir dir;
    // The expected name is printed first, so the answer alone must not be enough. exec makes sleep
    // the very process that was started; without it, ending the shell could leave sleep behind
    // with the output still open.
    const QString hangs = write_program(dir, "hangs", "#!/bin/sh\necho Inkscape\nexec sleep 60\n", executable);
    try {
        toolprobe::run_probe(hangs, "--version", 500);
        ADD_FAILURE() << "a hung probe was accepted";
    } catch (const TesviraToolExitError &error) {
        EXPECT_TRUE(error.text().contains("did not answer")) << error.text().toStdString();
    }
}

}  // namespace

TEST(ToolProbe, AsksEachProgramForItsOwnAnswer)
{
    EXPECT_EQ(toolprobe::inkscape_probe("/usr/bin/inkscape"), QStringList({"/usr/bin/inkscape", "--version"}));
    EXPECT_EQ(toolprobe::ghostscript_probe("/usr/bin/gs"), QStringList({"/usr/bin/gs", "--help"}));
    EXPECT_EQ(toolprobe::optipng_probe("/usr/bin/optipng"), QStringList({"/usr/bin/optipng", "-version"}));
    // Given, the path is the one; else the one on the command search path.
    EXPECT_EQ(toolprobe::optipng_program("/opt/optipng"), "/opt/optipng");
    // Holds where the command search path finds optipng in /usr/bin first.
    EXPECT_EQ(toolprobe::optipng_program(QString()), "/usr/bin/optipng");
}
