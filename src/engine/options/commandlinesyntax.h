#pragma once
// One program's command line: its options, the parser every program shares, and how a line ends
// the program before it starts.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <variant>
#include <vector>

// One option of a program's command line and the field its value goes to.
struct CommandLineOption {
    enum class Kind { Help, Version, Flag, Text, Choice, Number };
    using Target = std::variant<std::monostate, bool *, QString *, int *>;

    const char *names;  // as the parser takes them: "long", "long,s", or ",s" for a short option only
    Kind kind;
    const char *value_name;  // shown in the help after the option; nullptr for none
    QString help;            // as written; the help output re-flows it
    Target target;           // Flag: bool, Text and Choice: QString, Number: int
    QStringList choices;     // Choice: the only values taken, spelt exactly so
    bool required = false;   // a line without it is malformed
};

// A program's command line, parsed by one set of rules for every program: long options may be
// shortened to any unique beginning ("--col cmyk"), values may follow the option, be joined with
// "=" to a long option or be written right behind a short one ("-ofoo"), the last value of an
// option counts, and a value that reads as one of the options ("-o --png") is a missing value.
struct TesviraOptions;

struct CommandLineSyntax {
    QString program;      // names the program in the usage, the errors and the version
    QString description;  // the help's line under the usage
    std::vector<CommandLineOption> options;
    QString positional_name;  // the one positional argument
    QString positional_help;
    QString *positional = nullptr;
    bool positional_required = false;
    QString epilog;  // the help's closing paragraphs, re-flowed; blank lines kept
    // The window's toolkit may leave arguments of its own: with this set, unknown options and a
    // second positional argument are dropped; without it they make the line malformed.
    bool lenient = true;

    // Fills the targets in the order the options are written. A help or version request is thrown
    // as TesviraOptionsExit with status 0, a malformed line with status 2.
    void parse(const QStringList &arguments) const;
    // A line the parser took but its program cannot: thrown as a malformed line (status 2, the usage
    // and "program: error: message" on standard error).
    [[noreturn]] void refuse(const QString &message) const;
    // The option whose key (long name, or "-s" for a short option only) is given; nullptr if none.
    CommandLineOption *option(const char *key);

    // The window's command line, filling options (defined with TesviraOptions).
    static CommandLineSyntax window(TesviraOptions &options);
};

// The command line ends the program before any window exists: a help request (status 0, the help
// on standard output) or a malformed line (status 2, usage and error on standard error).
class TesviraOptionsExit : public std::exception
{
public:
    // The status of a malformed line, for every program that parses one.
    static constexpr int malformed_status = 2;

    TesviraOptionsExit(int status, const QString &standard_output, const QString &standard_error);
    const char *what() const noexcept override;

    int status;
    QString standard_output;
    QString standard_error;

private:
    QByteArray message;
};
