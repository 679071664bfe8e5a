#pragma once
// Probes that tell whether a path is the Inkscape, Ghostscript or optipng program.

#include <QString>
#include <QStringList>

namespace toolprobe {

// A probe only prints a version or a help text; one that takes this long is hung, not slow.
constexpr int probe_timeout_ms = 30000;

// Runs the program with its probe argument, standard error merged into standard output, and
// returns the captured output decoded as UTF-8. Throws TesviraToolMissingError (path does not
// exist), TesviraLaunchError (cannot be started) or TesviraToolExitError (non-zero exit, crash,
// no answer within timeout_ms).
QString run_probe(const QString &program, const QString &argument, int timeout_ms = probe_timeout_ms);

// The program and the one argument that makes it say what it is.
QStringList inkscape_probe(const QString &inkscape);
QStringList ghostscript_probe(const QString &gs);
QStringList optipng_probe(const QString &optipng);

// The optipng a run starts: given when not empty, else the one on the command search path (empty
// when there is none).
QString optipng_program(const QString &given);

// true when the output names the program ("Inkscape" / "Ghostscript" / "OptiPNG", case-sensitive), and then
// the output in answer when one is given (what version the program says it is); the same
// exceptions as run_probe.
bool is_inkscape(const QString &path, QString *answer = nullptr);
bool is_ghostscript(const QString &path, QString *answer = nullptr);
bool is_optipng(const QString &path, QString *answer = nullptr);

// What a probe found wrong with a path, told apart so that each front end can word it.
enum class Problem { None, Unset, Missing, NotTheTool, CannotStart, BadAnswer };
struct Verdict {
    Problem problem = Problem::None;
    QString detail;  // the probe's error message, for CannotStart and BadAnswer
    QString answer;  // the program's answer, for None: the version it says it is
};
// Probes path with is_it (is_inkscape, is_ghostscript or is_optipng); never throws.
Verdict check(const QString &path, bool (*is_it)(const QString &, QString *));

}  // namespace toolprobe
