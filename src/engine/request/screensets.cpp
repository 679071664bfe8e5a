/*
 * Turns a list of platform names into presets and each preset into the files an object needs for
 * it. from_text() and text() convert between the written list and the presets, both through key(),
 * so a spelling is defined in one place. files() describes the files without writing anything, and
 * resource_name() adapts an object's name to the platform. The functions keep no state beyond
 * constant tables.
 */
#include "engine/request/screensets.h"

#include <algorithm>

namespace screensets {

QString key(Preset preset)
{
    switch (preset) {
    case Preset::Android: return QStringLiteral("android");
    case Preset::Ios: return QStringLiteral("ios");
    case Preset::Favicon: return QStringLiteral("favicon");
    }
    return QString();
}

const std::vector<Preset> &all()
{
    static const std::vector<Preset> presets{Preset::Android, Preset::Ios, Preset::Favicon};
    return presets;
}

// An empty item is refused, not skipped, so "android,,ios" and an empty text both fail. presets is
// written only on success and problem only on failure.
bool from_text(const QString &text, std::vector<Preset> *presets, QString *problem)
{
    std::vector<Preset> read;
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QString name = item.trimmed().toLower();
        const auto found = std::find_if(all().cbegin(), all().cend(),
                                        [&](Preset preset) { return key(preset) == name; });
        if (found == all().cend()) {
            QStringList known;
            for (const Preset preset : all())
                known << key(preset);
            *problem =
                name.isEmpty()
                    ? QStringLiteral("a set is missing in \"%1\"").arg(text)
                    : QStringLiteral("\"%1\" is none of %2").arg(item.trimmed(), known.join(QLatin1String(", ")));
            return false;
        }
        // Checked before adding, since the sort below would keep duplicates side by side.
        if (std::find(read.cbegin(), read.cend(), *found) == read.cend())
            read.push_back(*found);
    }
    // Sorts by enumerator value, which matches all() only while both list the presets in the same
    // order: "ios,android" becomes Android, Ios.
    std::sort(read.begin(), read.end());
    *presets = read;
    return true;
}

QString text(const std::vector<Preset> &presets)
{
    QStringList keys;
    for (const Preset preset : presets)
        keys << key(preset);
    return keys.join(QLatin1Char(','));
}

const std::vector<int> &icon_sizes()
{
    static const std::vector<int> sizes{16, 32, 48};
    return sizes;
}

std::vector<ScreenFile> files(Preset preset)
{
    using Kind = ScreenFile::Kind;
    std::vector<ScreenFile> made;
    switch (preset) {
    case Preset::Android: {
        const struct {
            const char *density;
            double factor;
        } densities[] = {{"mdpi", 1}, {"hdpi", 1.5}, {"xhdpi", 2}, {"xxhdpi", 3}, {"xxxhdpi", 4}};
        for (const auto &density : densities)
            made.push_back(
                {preset, Kind::Image, density.factor, 0, QStringLiteral("drawable-") + QLatin1String(density.density)});
        break;
    }
    case Preset::Ios:
        // Factor 1 has an empty place, while 2 and 3 give "@2x" and "@3x".
        for (const int factor : {1, 2, 3})
            made.push_back(
                {preset, Kind::Image, double(factor), 0, factor == 1 ? QString() : QStringLiteral("@%1x").arg(factor)});
        made.push_back({preset, Kind::Contents, 1, 0, QStringLiteral("Contents.json")});
        break;
    case Preset::Favicon:
        // The icon's pixels stay 0 because it holds several sizes, those of icon_sizes(); each
        // Square carries its one side length.
        made.push_back({preset, Kind::Icon, 1, 0, QStringLiteral("favicon.ico")});
        made.push_back({preset, Kind::Square, 1, 180, QStringLiteral("apple-touch-icon.png")});
        made.push_back({preset, Kind::Square, 1, 192, QStringLiteral("icon-192.png")});
        made.push_back({preset, Kind::Square, 1, 512, QStringLiteral("icon-512.png")});
        made.push_back({preset, Kind::Manifest, 1, 0, QStringLiteral("site.webmanifest")});
        break;
    }
    return made;
}

QString resource_name(Preset preset, const QString &name)
{
    if (preset != Preset::Android)
        return name;
    QString made;
    // Each refused character becomes one "_", so "My-Icon 2" gives "my_icon_2". Different names
    // can end up equal: "a-b" and "a b" both give "a_b". A digit or "_" in front gets the prefix,
    // as in "ic_2x", and an empty name becomes "ic_".
    for (const QChar c : name.toLower()) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                             || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        made += allowed ? c : QLatin1Char('_');
    }
    // A resource name is a Java identifier too: it starts with a letter.
    if (made.isEmpty() || !(made[0] >= QLatin1Char('a') && made[0] <= QLatin1Char('z')))
        made.prepend(QStringLiteral("ic_"));
    return made;
}

}  // namespace screensets
