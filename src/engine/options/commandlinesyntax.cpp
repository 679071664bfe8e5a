#include "engine/options/commandlinesyntax.h"

#include "engine/productinfo.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace po = boost::program_options;

namespace {

using Kind = CommandLineOption::Kind;

// Long options may be shortened to any unique beginning ("--col cmyk"), values may follow the
// option, be joined with "=" to a long option or be written right behind a short one ("-ofoo").
constexpr int parser_style = po::command_line_style::allow_short | po::command_line_style::allow_dash_for_short
                             | po::command_line_style::short_allow_adjacent | po::command_line_style::short_allow_next
                             | po::command_line_style::allow_long | po::command_line_style::long_allow_adjacent
                             | po::command_line_style::long_allow_next | po::command_line_style::allow_sticky
                             | po::command_line_style::allow_guessing;

// The key the parser files an option under: its long name, or "-s" for a short option only.
std::string key_of(const CommandLineOption &arg)
{
    const std::string names = arg.names;
    const auto comma = names.find(',');
    if (comma == 0)
        return "-" + names.substr(1);
    return names.substr(0, comma);
}

// How the usage line writes the option: its short form when it has one.
std::string usage_name(const CommandLineOption &arg)
{
    const std::string names = arg.names;
    const auto comma = names.find(',');
    if (comma != std::string::npos)
        return "-" + names.substr(comma + 1);
    return "--" + names;
}

const CommandLineOption &argument_for(const CommandLineSyntax &syntax, const std::string &key)
{
    for (const CommandLineOption &arg : syntax.options) {
        if (key_of(arg) == key)
            return arg;
    }
    throw std::logic_error("option without an entry: " + key);
}

std::string reflowed(const QString &text) { return text.simplified().toStdString(); }

po::options_description describe(const CommandLineSyntax &syntax, unsigned width)
{
    po::options_description described("options", width, width / 2);
    auto add = described.add_options();
    for (const CommandLineOption &arg : syntax.options) {
        const std::string help = reflowed(arg.help);
        switch (arg.kind) {
        case Kind::Help:
        case Kind::Version: add(arg.names, help.c_str()); break;
        case Kind::Flag: add(arg.names, po::bool_switch(), help.c_str()); break;
        case Kind::Text:
        case Kind::Choice: add(arg.names, po::value<std::string>()->value_name(arg.value_name), help.c_str()); break;
        case Kind::Number: add(arg.names, po::value<int>()->value_name(arg.value_name), help.c_str()); break;
        }
    }
    return described;
}

void apply(const CommandLineOption &arg, const po::variable_value &value)
{
    switch (arg.kind) {
    case Kind::Help:
    case Kind::Version: break;
    case Kind::Flag: *std::get<bool *>(arg.target) = true; break;
    case Kind::Text:
    case Kind::Choice: *std::get<QString *>(arg.target) = QString::fromStdString(value.as<std::string>()); break;
    case Kind::Number: *std::get<int *>(arg.target) = value.as<int>(); break;
    }
}

unsigned terminal_width()
{
    bool ok = false;
    int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
#if !defined(_WIN32)
    winsize size{};
    if (!ok && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        columns = size.ws_col;
        ok = true;
    }
#endif
    if (!ok)
        columns = 80;
    // Narrower than this and no help text would fit beside its option.
    return static_cast<unsigned>(std::max(columns, 40));
}

// Greedy filling: an item is never split, so a line holds at least one item.
std::vector<std::string> fill_lines(const std::vector<std::string> &items, std::size_t width)
{
    std::vector<std::string> lines;
    for (const std::string &item : items) {
        if (lines.empty() || lines.back().size() + 1 + item.size() > width)
            lines.push_back(item);
        else
            lines.back() += " " + item;
    }
    return lines;
}

std::string indented(const std::vector<std::string> &lines, const std::string &first, std::size_t indent)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? first : std::string(indent, ' ')) + lines[i] + "\n";
    return text.empty() ? first + "\n" : text;
}

std::string usage(const CommandLineSyntax &syntax, unsigned width)
{
    std::vector<std::string> items;
    for (const CommandLineOption &arg : syntax.options) {
        const std::string item = usage_name(arg) + (arg.value_name ? " " + std::string(arg.value_name) : "");
        items.push_back(arg.required ? item : "[" + item + "]");
    }
    const std::string positional = syntax.positional_name.toStdString();
    items.push_back(syntax.positional_required ? positional : "[" + positional + "]");
    const std::string first = "usage: " + syntax.program.toStdString() + " ";
    return indented(fill_lines(items, width > first.size() + 20 ? width - first.size() : 20), first, first.size());
}

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The parser can list options but knows no bare positional name, so this line is laid out here,
// in the same columns as the option list below it.
std::string positional_section(const CommandLineSyntax &syntax, const po::options_description &described,
                               unsigned width)
{
    const std::size_t column = described.get_option_column_width();
    std::string first = "  " + syntax.positional_name.toStdString();
    if (first.size() >= column)
        first += "\n" + std::string(column, ' ');
    else
        first.resize(column, ' ');
    return "positional arguments:\n"
           + indented(fill_lines(words(syntax.positional_help.toStdString()),
                                 width > column + 10 ? width - column : 10),
                      first, column);
}

std::string help_text(const CommandLineSyntax &syntax, const po::options_description &described, unsigned width)
{
    std::ostringstream out;
    out << usage(syntax, width) << "\n"
        << indented(fill_lines(words(syntax.description.toStdString()), width), "", 0) << "\n"
        << positional_section(syntax, described, width) << "\n"
        << described;
    for (const QString &paragraph : syntax.epilog.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
        out << "\n" << indented(fill_lines(words(paragraph.toStdString()), width), "", 0);
    return out.str();
}

// The parts the parser keeps to build its message, read without going through what(): its
// placeholder filling searches the whole text again after every insertion, so a value that holds
// a placeholder of its own ("--dpi %value%") never ends it.
struct ErrorParts : po::error_with_option_name {
    using Texts = std::map<std::string, std::string>;
    using Defaults = std::map<std::string, std::pair<std::string, std::string>>;
    static constexpr Texts po::error_with_option_name::*substitutions = &ErrorParts::m_substitutions;
    static constexpr Defaults po::error_with_option_name::*defaults = &ErrorParts::m_substitution_defaults;
    static constexpr int po::error_with_option_name::*style = &ErrorParts::m_option_style;
    static constexpr std::string (po::error_with_option_name::*prefix)() const =
        &ErrorParts::get_canonical_option_prefix;
};

// Every placeholder of the template is replaced once, left to right; inserted text is never read
// again, so whatever the user typed stands in the message as typed.
std::string fill_placeholders(const std::string &template_text, const ErrorParts::Texts &values)
{
    std::string text;
    std::size_t at = 0;
    while (at < template_text.size()) {
        const std::size_t open = template_text.find('%', at);
        const std::size_t close = open == std::string::npos ? open : template_text.find('%', open + 1);
        if (close == std::string::npos) {
            text += template_text.substr(at);
            break;
        }
        const auto value = values.find(template_text.substr(open + 1, close - open - 1));
        if (value == values.end()) {
            // Not a placeholder: keep the first '%' and look for one from the second on.
            text += template_text.substr(at, close - at);
            at = close;
            continue;
        }
        text += template_text.substr(at, open - at) + value->second;
        at = close + 1;
    }
    return text;
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The parser's own wording, built from the error's parts.
std::string message_of(const po::error &error)
{
    const auto *named = dynamic_cast<const po::error_with_option_name *>(&error);
    if (!named)
        return error.what();  // no placeholders, no user text
    ErrorParts::Texts values = named->*ErrorParts::substitutions;
    values["canonical_option"] = named->get_option_name();
    values["prefix"] = (named->*ErrorParts::prefix)();

    std::string template_text = named->m_error_template;
    const int style = named->*ErrorParts::style;
    const auto *ambiguous = dynamic_cast<const po::ambiguous_option *>(&error);
    if (ambiguous && !ambiguous->alternatives().empty() && style != po::command_line_style::allow_dash_for_short
        && style != po::command_line_style::allow_slash_for_short) {
        const std::set<std::string> alternatives(ambiguous->alternatives().begin(), ambiguous->alternatives().end());
        template_text += " and matches ";
        std::size_t left = alternatives.size();
        for (const std::string &name : alternatives) {
            if (--left == 0 && alternatives.size() > 1)
                template_text += "and ";
            // An option name never holds '%': ours are fixed, and the parser lists only ours.
            template_text += "'" + values["prefix"] + name + (left > 0 ? "', " : "'");
        }
    }
    // A phrase whose value is missing reads without it: "option" for "option '%canonical_option%'".
    for (const auto &entry : named->*ErrorParts::defaults) {
        const auto value = values.find(entry.first);
        if (value == values.end() || value->second.empty())
            replace_all(template_text, entry.second.first, entry.second.second);
    }
    return fill_placeholders(template_text, values);
}

[[noreturn]] void malformed(const CommandLineSyntax &syntax, const std::string &message, unsigned width)
{
    throw TesviraOptionsExit(TesviraOptionsExit::malformed_status, QString(),
                             QString::fromStdString(usage(syntax, width) + syntax.program.toStdString()
                                                    + ": error: " + message + "\n"));
}

// Whether a single argument reads as one of our options, the way the parser would take it.
bool names_option(const std::string &token, const po::options_description &described)
{
    try {
        const po::parsed_options parsed = po::command_line_parser(std::vector<std::string>{token})
                                              .options(described)
                                              .style(parser_style)
                                              .allow_unregistered()
                                              .run();
        return std::any_of(parsed.options.begin(), parsed.options.end(),
                           [](const po::option &opt) { return !opt.unregistered && !opt.string_key.empty(); });
    } catch (const po::error &) {
        return true;  // an abbreviation that fits several options is still an option
    }
}

// Whether the parser's "--s" stands for one of the short-only options.
bool is_short_only(const CommandLineSyntax &syntax, const std::string &long_form)
{
    return std::any_of(syntax.options.begin(), syntax.options.end(), [&](const CommandLineOption &arg) {
        const std::string key = key_of(arg);
        return key.front() == '-' && long_form == "-" + key;
    });
}

std::vector<std::string> std_arguments(const QStringList &arguments)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString &argument : arguments)
        result.push_back(argument.toStdString());
    return result;
}

}  // namespace

TesviraOptionsExit::TesviraOptionsExit(int status, const QString &standard_output, const QString &standard_error)
    : status(status),
      standard_output(standard_output),
      standard_error(standard_error),
      message((standard_error.isEmpty() ? standard_output : standard_error).toUtf8())
{
}

const char *TesviraOptionsExit::what() const noexcept { return message.constData(); }

CommandLineOption *CommandLineSyntax::option(const char *key)
{
    for (CommandLineOption &arg : options) {
        if (key_of(arg) == key)
            return &arg;
    }
    return nullptr;
}

void CommandLineSyntax::refuse(const QString &message) const
{
    malformed(*this, message.toStdString(), terminal_width());
}

void CommandLineSyntax::parse(const QStringList &arguments) const
{
    const unsigned width = terminal_width();
    const po::options_description described = describe(*this, width);
    try {
        auto parser = po::command_line_parser(std_arguments(arguments)).options(described).style(parser_style);
        if (lenient)
            parser.allow_unregistered();
        const po::parsed_options parsed = parser.run();
        bool positional_given = false;
        std::set<std::string> given;
        for (const po::option &opt : parsed.options) {
            // Unknown options are dropped: the windowing toolkit may have left some of its own.
            if (opt.unregistered)
                continue;
            if (opt.string_key.empty()) {
                if (positional_given && !lenient)
                    malformed(*this, "unrecognized argument: '" + opt.value.front() + "'", width);
                if (!positional_given && positional)
                    *positional = QString::fromStdString(opt.value.front());
                positional_given = true;
                continue;
            }
            const CommandLineOption &arg = argument_for(*this, opt.string_key);
            if (arg.kind == Kind::Help)
                throw TesviraOptionsExit(0, QString::fromStdString(help_text(*this, described, width)), QString());
            if (arg.kind == Kind::Version)
                throw TesviraOptionsExit(0, QStringLiteral("%1 %2\n").arg(program, tesvira::version_text()), QString());
            // The parser takes the next argument as the value unless it names an option exactly,
            // so "-o --png" would make "--png" the output folder: a value that reads as one of
            // our options (long, abbreviated or short) means the value is missing.
            if (opt.original_tokens.size() > 1 && names_option(opt.value.front(), described)) {
                po::invalid_command_line_syntax missing(po::invalid_command_line_syntax::missing_parameter);
                missing.add_context(opt.string_key, opt.original_tokens.front(),
                                    opt.string_key.front() == '-' ? po::command_line_style::allow_dash_for_short
                                                                  : po::command_line_style::allow_long);
                throw missing;
            }
            // One occurrence at a time, so the last value counts and a repeated flag stays true
            // where a single store would refuse the repetition.
            po::parsed_options occurrence(&described, parsed.m_options_prefix);
            occurrence.options.push_back(opt);
            po::variables_map value;
            po::store(occurrence, value);
            if (arg.kind == Kind::Choice
                && !arg.choices.contains(QString::fromStdString(value[opt.string_key].as<std::string>()))) {
                // Named the way the parser names an option whose value it refuses itself.
                po::invalid_option_value refused(value[opt.string_key].as<std::string>());
                refused.add_context(opt.string_key,
                                    opt.original_tokens.empty() ? opt.string_key : opt.original_tokens.front(),
                                    parsed.m_options_prefix);
                throw refused;
            }
            apply(arg, value[opt.string_key]);
            given.insert(opt.string_key);
        }
        for (const CommandLineOption &arg : options) {
            if (arg.required && !given.count(key_of(arg)))
                malformed(*this, "the option '" + usage_name(arg) + "' is required", width);
        }
        if (positional_required && !positional_given)
            malformed(*this, "the argument '" + positional_name.toStdString() + "' is required", width);
    } catch (po::invalid_command_line_syntax &error) {
        // The parser names a short option with the long prefix ("--o" for "-o"), and takes the
        // short form from the argument after it ("-o -p" would blame "-p"): name it ourselves.
        const std::string name = error.get_option_name();
        if (is_short_only(*this, name)) {
            error.set_original_token(name.substr(1));
            error.set_prefix(po::command_line_style::allow_dash_for_short);
        }
        malformed(*this, message_of(error), width);
    } catch (const po::error &error) {
        malformed(*this, message_of(error), width);
    }
}
