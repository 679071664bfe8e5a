/*
 * Splits a font-family value into names, asks fontconfig for the font it would draw them with and
 * compares that font's own family names with the first name asked for. substitute_for() ties the
 * steps together: families() cuts the list up, is_generic() ends the search early, matched_names()
 * asks fontconfig, and the answer is stored in known under the whole value. Two values with the
 * same first family but different text are therefore looked up separately.
 */
#include "engine/documents/fontcatalog.h"

#include <fontconfig/fontconfig.h>

#include <QSet>

#include <algorithm>
#include <memory>

namespace {

struct PatternFree {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The family names of the font fontconfig draws text asking for families in (a font carries its
// family in several names: languages, styles); empty when it finds none at all.
QStringList matched_names(const QStringList &families)
{
    // Both patterns are owned here, so the unique_ptr frees them on every way out.
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return {};
    for (const QString &family : families) {
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    }
    // FcFontMatch expects a pattern that has been through both substitutions, so they must come
    // before it.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    QStringList names;
    FcChar8 *value = nullptr;
    // A null match skips the loop and leaves the list empty. The strings belong to match, so they
    // are copied before it is freed.
    for (int i = 0; match && FcPatternGetString(match.get(), FC_FAMILY, i, &value) == FcResultMatch; ++i)
        names << QString::fromUtf8(reinterpret_cast<const char *>(value));
    return names;
}

}  // namespace

QString FontCatalog::substitute_for(const QString &value)
{
    const QStringList asked = families(value);
    if (asked.isEmpty() || is_generic(asked.first()))
        return QString();
    const auto found = known.constFind(value);
    if (found != known.cend())
        return *found;
    // Asked for alone: whether the machine has the family itself.
    const QStringList first = matched_names({asked.first()});
    // One equal name among the font's several is enough, and case does not count.
    const bool present = std::any_of(first.cbegin(), first.cend(), [&](const QString &name) {
        return name.compare(asked.first(), Qt::CaseInsensitive) == 0;
    });
    QString substitute;
    if (!present) {
        // Asked for as the text asks: the rest of its list, then what fontconfig falls back on.
        const QStringList drawn = matched_names(asked);
        substitute = drawn.isEmpty() ? QStringLiteral("no font") : drawn.first();
    }
    known.insert(value, substitute);
    return substitute;
}

QStringList FontCatalog::families(const QString &value)
{
    QStringList list;
    QString current;
    QChar quote;
    // The added comma ends the last family like the others. Commas inside quotes stay in the name:
    // "'A, B', serif" gives "A, B" and "serif".
    for (const QChar c : value + QLatin1Char(',')) {
        if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (quote.isNull() && c == QLatin1Char(',')) {
            if (!current.simplified().isEmpty())
                list << current.simplified();
            current.clear();
        } else {
            current += c;
        }
    }
    return list;
}

bool FontCatalog::is_generic(const QString &family)
{
    static const QSet<QString> generic = {
        QStringLiteral("serif"),        QStringLiteral("sans-serif"), QStringLiteral("sans"),
        QStringLiteral("monospace"),    QStringLiteral("cursive"),    QStringLiteral("fantasy"),
        QStringLiteral("system-ui"),    QStringLiteral("ui-serif"),   QStringLiteral("ui-sans-serif"),
        QStringLiteral("ui-monospace"), QStringLiteral("emoji"),      QStringLiteral("math"),
    };
    return generic.contains(family.toLower());
}
