#include "engine/settings/tesviraconfigs.h"

#include "engine/error.h"
#include "engine/productinfo.h"
#include "engine/request/exportrequest.h"
#include "engine/request/outputnames.h"
#include "engine/update/tesviraupdatereply.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>
#include <vector>

// The settings file is a small INI file with a fixed layout: "key = value" with blanks around "=",
// keys in lower case, an empty line after every section, no escaping but "%%" for "%". QSettings'
// INI format writes "key=value", escapes paths and keeps the key's case, so the file is read and
// written by hand here. The file is UTF-8 whatever the locale, so a path with non-ASCII letters
// survives a change of system language.

namespace {

const QString CONFIG_NAME = QStringLiteral("tesvira.conf");

const QString SECTION_TESVIRA = QStringLiteral("Tesvira");
const QString SECTION_SETTINGS = QStringLiteral("Settings");
const QString SECTION_EXPORTS = QStringLiteral("Exports");

const int DEFAULT_QUALITY = 98;
const int DEFAULT_DPI = 96;
const int DEFAULT_THREADS = 4;

// One section as read: keys in lower case. A key given twice, or whose line is not valid UTF-8,
// is unusable: neither value can be trusted, so the store keeps its own. So is a value holding a
// carriage return: it cannot be written back on one line, and a value the next save would lose
// or change is better not taken at all.
struct IniSection {
    QMap<QString, QString> values;
    QSet<QString> unusable;
};

// Sections by their exact name.
using IniDocument = QMap<QString, IniSection>;

QString unescape_percent(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        out += value.at(i);
        if (value.at(i) == QLatin1Char('%') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%'))
            ++i;
    }
    return out;
}

QString escape_percent(QString value) { return value.replace(QLatin1Char('%'), QStringLiteral("%%")); }

// The value as the reader takes it from the text after "key =".
QString read_back(const QString &written) { return unescape_percent(written.trimmed()); }

// Reads what can be read: a malformed line costs only the value it would have given. Text before
// the first section and lines without "=" are ignored; comments start with "#" or ";".
IniDocument parse_ini(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    IniDocument document;
    IniSection *section = nullptr;
    for (QByteArray raw : bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString decoded = QString::fromUtf8(raw);
        const bool valid_utf8 = decoded.toUtf8() == raw;
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A header that is not valid UTF-8 names no section we know; its keys go nowhere.
            section = valid_utf8 ? &document[line.mid(1, line.size() - 2)] : nullptr;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!section || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        if (key.isEmpty())
            continue;
        if (section->values.contains(key) || !valid_utf8 || line.contains(QLatin1Char('\r')))
            section->unusable.insert(key);
        section->values.insert(key, read_back(line.mid(equals + 1)));
    }
    return document;
}

std::optional<QString> lookup(const IniDocument &document, const QString &section, const QString &key)
{
    const auto found = document.constFind(section);
    if (found == document.cend() || found->unusable.contains(key) || !found->values.contains(key))
        return std::nullopt;
    return found->values.value(key);
}

std::optional<int> lookup_number(const IniDocument &document, const QString &section, const QString &key)
{
    const std::optional<QString> text = lookup(document, section, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = text->toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// "true" or "false" as the writer puts it; anything else is no answer.
std::optional<bool> lookup_switch(const IniDocument &document, const QString &section, const QString &key)
{
    const std::optional<QString> text = lookup(document, section, key);
    if (text && *text == QLatin1String("true"))
        return true;
    if (text && *text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// A value the reader would not give back as it is (a line break, which would also add lines of its
// own to the file, or blanks at either end) is written empty, which every reader of the store takes
// as "not set", rather than as some other value.
QString one_line(const QString &value)
{
    const QString written = escape_percent(value);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || read_back(written) != value)
        return QString();
    return written;
}

struct Entry {
    const QString &section;
    const char *key;
    QString value;
};

// Every key in the order the file lists it, the newest last; the entries from "names" on are written
// only once changed, so a file that never had them stays as earlier versions wrote it.
std::vector<Entry> entries_of(const TesviraConfigs &configs)
{
    return {
        {SECTION_TESVIRA, "version", configs.get_current_version()},
        {SECTION_SETTINGS, "inkscapepath", configs.get_inkscape_path()},
        {SECTION_SETTINGS, "ghostscriptpath", configs.get_ghostscript_path()},
        {SECTION_SETTINGS, "threads", QString::number(configs.get_threads_config())},
        {SECTION_EXPORTS, "lastoutputdir", configs.get_output_dir()},
        {SECTION_EXPORTS, "dpi", QString::number(configs.get_dpi())},
        {SECTION_EXPORTS, "quality", QString::number(configs.get_quality())},
        {SECTION_EXPORTS, "names", configs.get_name_template()},
        {SECTION_EXPORTS, "sizes", configs.get_sizes()},
        {SECTION_EXPORTS, "overview", configs.get_overview() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "changedonly", configs.get_changed_only() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "keepexporting",
         configs.get_keep_exporting() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "writemanifest",
         configs.get_write_manifest() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "presets", screensets::text(configs.get_presets())},
        {SECTION_EXPORTS, "optimize", configs.get_optimize() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "pdfx", configs.get_pdfx() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "outputprofile", configs.get_output_profile()},
        {SECTION_EXPORTS, "bleed", configs.get_bleed()},
        {SECTION_EXPORTS, "cropmarks", configs.get_crop_marks() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "cachefolder", configs.get_cache_folder()},
        {SECTION_EXPORTS, "missingfonts",
         configs.get_fail_missing_fonts() ? QStringLiteral("fail") : QStringLiteral("warn")},
        {SECTION_EXPORTS, "texttopath", configs.get_text_to_path() ? QStringLiteral("true") : QStringLiteral("false")},
        {SECTION_EXPORTS, "verifyvectors",
         configs.get_verify_vectors() ? QStringLiteral("true") : QStringLiteral("false")},
    };
}

QByteArray text_of(const TesviraConfigs &configs)
{
    const std::vector<Entry> entries = entries_of(configs);
    const std::vector<Entry> defaults = entries_of(TesviraConfigs());
    const auto first_optional = std::find_if(entries.cbegin(), entries.cend(),
                                             [](const Entry &entry) { return qstrcmp(entry.key, "names") == 0; });
    QString text;
    const QString *open_section = nullptr;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        const size_t at = size_t(entry - entries.cbegin());
        if (entry >= first_optional && entry->value == defaults[at].value)
            continue;
        if (open_section != &entry->section) {
            if (open_section)
                text += QLatin1Char('\n');
            text += QLatin1Char('[') + entry->section + QStringLiteral("]\n");
            open_section = &entry->section;
        }
        text += QLatin1String(entry->key) + QStringLiteral(" = ") + one_line(entry->value) + QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    return text.toUtf8();
}

std::optional<QByteArray> read_settings_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Versions compare part by part as numbers (1.10.0.0 is newer than 1.9.0.0); missing parts count
// as 0. A version that is no dotted number cannot be trusted and counts as older.
bool is_older_version(const QString &stored, const QString &current)
{
    const std::optional<QVersionNumber> old = TesviraUpdateReply::dotted_version(stored);
    const std::optional<QVersionNumber> now = TesviraUpdateReply::dotted_version(current);
    return !old || (now && *old < *now);
}

// A value the file does not give, or gives in a form the setter refuses, leaves the store's own.
void apply_settings(const IniDocument &document, TesviraConfigs &configs)
{
    if (const auto threads = lookup_number(document, SECTION_SETTINGS, QStringLiteral("threads")))
        configs.set_threads_config(*threads);
    if (const auto path = lookup(document, SECTION_SETTINGS, QStringLiteral("inkscapepath")))
        configs.set_inkscape_path(*path);
    if (const auto path = lookup(document, SECTION_SETTINGS, QStringLiteral("ghostscriptpath")))
        configs.set_ghostscript_path(*path);
    // Empty is how the writer keeps "not set", so it reads as a missing key: the setter would make
    // it the home folder, which the next save would then write in its place.
    if (const auto dir = lookup(document, SECTION_EXPORTS, QStringLiteral("lastoutputdir")); dir && !dir->isEmpty())
        configs.set_output_dir(*dir);
    try {
        if (const auto dpi = lookup_number(document, SECTION_EXPORTS, QStringLiteral("dpi")))
            configs.set_dpi(*dpi);
    } catch (const std::invalid_argument &) {
    }
    try {
        if (const auto quality = lookup_number(document, SECTION_EXPORTS, QStringLiteral("quality")))
            configs.set_quality(*quality);
    } catch (const std::invalid_argument &) {
    }
    try {
        if (const auto names = lookup(document, SECTION_EXPORTS, QStringLiteral("names")))
            configs.set_name_template(*names);
    } catch (const std::invalid_argument &) {
    }
    // "true" or "false" as the writer puts it; anything else leaves the store's own.
    if (const auto overview = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("overview")))
        configs.set_overview(*overview);
    if (const auto changed_only = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("changedonly")))
        configs.set_changed_only(*changed_only);
    if (const auto keep = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("keepexporting")))
        configs.set_keep_exporting(*keep);
    if (const auto manifest = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("writemanifest")))
        configs.set_write_manifest(*manifest);
    if (const auto optimize = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("optimize")))
        configs.set_optimize(*optimize);
    std::vector<Preset> presets;
    QString presets_problem;
    if (const auto text = lookup(document, SECTION_EXPORTS, QStringLiteral("presets"));
        text && screensets::from_text(*text, &presets, &presets_problem))
        configs.set_presets(presets);
    // "warn" or "fail" as the writer puts it; anything else leaves the store's own.
    if (const auto fonts = lookup(document, SECTION_EXPORTS, QStringLiteral("missingfonts"))) {
        if (*fonts == QLatin1String("warn") || *fonts == QLatin1String("fail"))
            configs.set_fail_missing_fonts(*fonts == QLatin1String("fail"));
    }
    if (const auto outlined = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("texttopath")))
        configs.set_text_to_path(*outlined);
    if (const auto verify = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("verifyvectors")))
        configs.set_verify_vectors(*verify);
    try {
        if (const auto sizes = lookup(document, SECTION_EXPORTS, QStringLiteral("sizes")))
            configs.set_sizes(*sizes);
    } catch (const std::invalid_argument &) {
    }
    if (const auto pdfx = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("pdfx")))
        configs.set_pdfx(*pdfx);
    if (const auto profile = lookup(document, SECTION_EXPORTS, QStringLiteral("outputprofile")))
        configs.set_output_profile(*profile);
    try {
        if (const auto bleed = lookup(document, SECTION_EXPORTS, QStringLiteral("bleed")))
            configs.set_bleed(*bleed);
    } catch (const std::invalid_argument &) {
    }
    if (const auto marks = lookup_switch(document, SECTION_EXPORTS, QStringLiteral("cropmarks")))
        configs.set_crop_marks(*marks);
    if (const auto cache = lookup(document, SECTION_EXPORTS, QStringLiteral("cachefolder")))
        configs.set_cache_folder(*cache);
}

std::optional<QString> found_on_path(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

}  // namespace

TesviraConfigs::TesviraConfigs(const QString &output_dir, int quality, int dpi, int threads_config,
                               std::optional<QString> inkscape_path, std::optional<QString> ghostscript_path)
    : output_dir(output_dir),
      quality(quality),
      dpi(dpi),
      threads_config(threads_config),
      inkscape_path(std::move(inkscape_path)),
      ghostscript_path(std::move(ghostscript_path)),
      version(tesvira::version_text())
{
}

namespace {

// GenericConfigLocation needs no application object (main asks before creating one) and follows the
// platform: $XDG_CONFIG_HOME or ~/.config on Linux, AppData/Local on Windows, Preferences on macOS.
QString settings_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QLatin1String(tesvira::title);
}

}  // namespace

QString TesviraConfigs::config_dir()
{
    const QString dir = settings_folder();
    QDir().mkpath(dir);
    return dir;
}

QString TesviraConfigs::settings_path() { return settings_folder() + QLatin1Char('/') + CONFIG_NAME; }

QString TesviraConfigs::config_file() { return config_dir() + QLatin1Char('/') + CONFIG_NAME; }

QString TesviraConfigs::get_current_version() const { return version; }

QString TesviraConfigs::get_output_dir() const { return output_dir; }

void TesviraConfigs::set_output_dir(const QString &value)
{
    if (!value.isEmpty()) {
        output_dir = value;
        return;
    }
    const QString home = QDir::homePath();
    output_dir = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

int TesviraConfigs::get_quality() const { return quality == 0 ? DEFAULT_QUALITY : quality; }

void TesviraConfigs::set_quality(int value)
{
    if (value < 1 || value > 100)
        throw std::invalid_argument("Quality out of range 1-100");
    quality = value;
}

int TesviraConfigs::get_dpi() const { return dpi == 0 ? DEFAULT_DPI : dpi; }

void TesviraConfigs::set_dpi(int value)
{
    if (value < 1)
        throw std::invalid_argument("DPI cannot less than 1");
    dpi = value;
}

int TesviraConfigs::get_threads_config() const { return threads_config == 0 ? DEFAULT_THREADS : threads_config; }

void TesviraConfigs::set_threads_config(int value) { threads_config = value; }

QString TesviraConfigs::get_name_template() const { return name_template; }

void TesviraConfigs::set_name_template(const QString &value)
{
    const QString problem = OutputNames::template_problem(value);
    if (!problem.isEmpty())
        throw std::invalid_argument("File names template refused: " + problem.toStdString());
    name_template = value;
}

QString TesviraConfigs::get_sizes() const { return sizes; }

void TesviraConfigs::set_sizes(const QString &value)
{
    std::vector<double> scales;
    QString problem;
    if (!ExportRequest::scales_from_text(value, &scales, &problem))
        throw std::invalid_argument("Sizes refused: " + problem.toStdString());
    sizes = value.trimmed();
}

void TesviraConfigs::set_bleed(const QString &value)
{
    double points = 0;
    QString problem;
    if (!ExportRequest::length_from_text(value, &points, &problem))
        throw std::invalid_argument("Bleed refused: " + problem.toStdString());
    bleed = value.trimmed();
}

QString TesviraConfigs::get_inkscape_path() const
{
    if (inkscape_path && !inkscape_path->isEmpty())
        return *inkscape_path;
    return detect_inkscape().value_or(QString());
}

void TesviraConfigs::set_inkscape_path(const QString &location) { inkscape_path = location; }

QString TesviraConfigs::get_ghostscript_path() const
{
    if (ghostscript_path && !ghostscript_path->isEmpty())
        return *ghostscript_path;
    return detect_ghostscript().value_or(QString());
}

void TesviraConfigs::set_ghostscript_path(const QString &location) { ghostscript_path = location; }

// Only the command search path is looked at, never the working folder, so a program file left in
// whatever folder the program was started from cannot stand in for Inkscape or Ghostscript.
std::optional<QString> TesviraConfigs::detect_inkscape()
{
#ifdef Q_OS_WIN
    // A copy of Inkscape kept in the installation folder, which is the working folder of a start
    // from the program's shortcut.
    const QString bundled = QStringLiteral("inkscape/bin/inkscape.com");
    if (QFileInfo::exists(bundled))
        return bundled;
#endif
    return found_on_path(QStringLiteral("inkscape"));
}

std::optional<QString> TesviraConfigs::detect_ghostscript()
{
#ifdef Q_OS_WIN
    const QString bundled = QStringLiteral("gs/gs9.53.3/bin/gswin32c.exe");
    if (QFileInfo::exists(bundled))
        return bundled;
    return found_on_path(QStringLiteral("gswin32c"));
#else
    return found_on_path(QStringLiteral("gs"));
#endif
}

QByteArray TesviraConfigs::settings_text() const { return text_of(*this); }

TesviraConfigs &TesviraConfigs::read_settings(const QByteArray &text)
{
    apply_settings(parse_ini(text), *this);
    return *this;
}

void TesviraConfigs::write_to_file() const
{
    const QString path = config_file();
    // QSaveFile writes beside the file and renames over it: a crash or a full disk mid-write leaves
    // the previous file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw TesviraFileError(QStringLiteral("Cannot write the settings file %1: %2").arg(path, file.errorString()));
    file.write(settings_text());
    if (!file.commit())
        throw TesviraFileError(QStringLiteral("Cannot write the settings file %1: %2").arg(path, file.errorString()));
}

TesviraConfigs &TesviraConfigs::load_from_file()
{
    // Loading runs while the window is being built: a settings file that cannot be written must not
    // stop the start, the store then simply carries on with the values it holds.
    const auto write_if_possible = [this] {
        try {
            write_to_file();
        } catch (const TesviraFileError &) {
        }
    };

    std::optional<QByteArray> bytes = read_settings_file(config_file());
    if (!bytes) {
        // Written once and read once more: a file that stays unreadable after a successful write
        // (no read permission, a folder in its place) must not make the load go round for ever.
        write_if_possible();
        bytes = read_settings_file(config_file());
        if (!bytes)
            return *this;
    }

    const IniDocument document = parse_ini(*bytes);
    apply_settings(document, *this);

    const std::optional<QString> stored_version = lookup(document, SECTION_TESVIRA, QStringLiteral("version"));
    if (!stored_version || is_older_version(*stored_version, version))
        write_if_possible();
    return *this;
}
