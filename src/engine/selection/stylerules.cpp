#include "engine/selection/stylerules.h"

#include "engine/selection/xmlattributes.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <tuple>

// This is a reading of style sheets for one property at a time, not a CSS engine. Drawings hide
// their layers with rules such as ".off { display: none }" and set their fonts with rules such as
// ".title { font-family: Inter }": a class, an id, an element name or these joined (g.off, rect#a),
// in comma lists. Selectors with combinators, attribute tests or pseudo-classes are left out: the
// answer may then miss a hidden object or a font, but never calls a shown one hidden (see
// unmatched_rule_shows). Which sheets and at-rules count follows what Inkscape 1.2 does. Of an
// object's visibility only display is asked, because an object with visibility:hidden still comes
// out drawn when it is exported on its own.

namespace {

using Declaration = StyleRules::Declaration;

bool is_quote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// Index of the quote that closes the string opening at `open`, or the last index when it is never
// closed; a backslash escapes the next character.
int string_end(const QString &text, int open)
{
    const QChar quote = text[open];
    int i = open + 1;
    while (i < text.size() && text[i] != quote)
        i += text[i] == QLatin1Char('\\') ? 2 : 1;
    return std::min<int>(i, text.size() - 1);
}

// Comments, and the HTML comment marks a sheet inside a drawing may be wrapped in, are blanks.
QString without_comments(const QString &sheet)
{
    QString text;
    text.reserve(sheet.size());
    for (int i = 0; i < sheet.size(); ++i) {
        const QChar c = sheet[i];
        if (is_quote(c)) {
            const int end = string_end(sheet, i);
            text += sheet.midRef(i, end + 1 - i);
            i = end;
        } else if (sheet.midRef(i, 2) == QLatin1String("/*")) {
            const int end = sheet.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            text += QLatin1Char(' ');
            i = end + 1;
        } else if (sheet.midRef(i, 4) == QLatin1String("<!--")) {
            text += QLatin1Char(' ');
            i += 3;
        } else if (sheet.midRef(i, 3) == QLatin1String("-->")) {
            text += QLatin1Char(' ');
            i += 2;
        } else {
            text += c;
        }
    }
    return text;
}

// Splits at every separator that is outside strings and brackets: a ";" inside a quoted value or a
// "," inside :is(a, b) separates nothing.
QStringList split_outside(const QString &text, QChar separator)
{
    QStringList parts;
    int depth = 0;
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (is_quote(c))
            i = string_end(text, i);
        else if (c == QLatin1Char('(') || c == QLatin1Char('['))
            ++depth;
        else if ((c == QLatin1Char(')') || c == QLatin1Char(']')) && depth > 0)
            --depth;
        else if (c == separator && depth == 0) {
            parts << text.mid(from, i - from);
            from = i + 1;
        }
    }
    parts << text.mid(from);
    return parts;
}

// Index just past the block whose "{" stands at `open`, nested blocks included.
int block_end(const QString &text, int open)
{
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (is_quote(c))
            i = string_end(text, i);
        else if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && --depth == 0)
            return i + 1;
    }
    return text.size();
}

// Where the content of a block ending at `end` (from block_end) stops: before its "}", or at the
// end of a sheet that never closes it.
int block_content_end(const QString &text, int end)
{
    return end > 0 && text[end - 1] == QLatin1Char('}') ? end - 1 : end;
}

// Index of the first of `stops` outside strings at or after `from`, or -1.
int find_outside_strings(const QString &text, int from, const char *stops)
{
    for (int i = from; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if (is_quote(text[i]))
            i = string_end(text, i);
        else if (c > 0 && c < 128 && std::strchr(stops, static_cast<char>(c)))
            return i;
    }
    return -1;
}

bool is_none(QString value)
{
    value = value.trimmed();
    if (value.endsWith(QLatin1String("important"), Qt::CaseInsensitive)) {
        const QString before = value.left(value.size() - 9).trimmed();
        if (before.endsWith(QLatin1Char('!')))
            value = before.left(before.size() - 1).trimmed();
    }
    return value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

bool is_important(const QString &value)
{
    const QString trimmed = value.trimmed();
    return trimmed.endsWith(QLatin1String("important"), Qt::CaseInsensitive)
           && trimmed.left(trimmed.size() - 9).trimmed().endsWith(QLatin1Char('!'));
}

QString without_important(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!is_important(trimmed))
        return trimmed;
    const QString before = trimmed.left(trimmed.size() - 9).trimmed();
    return before.left(before.size() - 1).trimmed();
}

// The declaration of property that wins within one declaration list: the last one, unless an
// earlier one is important and it is not. Property names and keywords ignore case.
Declaration property_declaration(const QString &declarations, const QString &property, int order)
{
    Declaration best;
    if (!declarations.contains(property, Qt::CaseInsensitive))
        return best;
    for (const QString &declaration : split_outside(declarations, QLatin1Char(';'))) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0 || declaration.left(colon).trimmed().compare(property, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = declaration.mid(colon + 1);
        const bool important = is_important(value);
        if (important || !best.important)
            best = Declaration{true, important, without_important(value), 0, order};
    }
    return best;
}

bool is_name_character(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// Reads a name from `at` on; empty when none starts there.
QString read_name(const QString &text, int &at)
{
    const int from = at;
    while (at < text.size() && is_name_character(text[at]))
        ++at;
    return text.mid(from, at - from);
}

// Ranks a selector as CSS does: ids over classes over the element name, counts capped so that
// no run of one kind can outweigh a single one of the kind above.
int specificity(int ids, int classes, bool type)
{
    return std::min(ids, 999) * 1000000 + std::min(classes, 999) * 1000 + (type ? 1 : 0);
}

bool beats(const Declaration &a, const Declaration &b)
{
    return !b.found || std::tie(a.important, a.specificity, a.order) > std::tie(b.important, b.specificity, b.order);
}

}  // namespace

StyleRules::StyleRules(const QStringList &sheets, const QString &property) : property(property)
{
    for (const QString &sheet : sheets)
        read_sheet(sheet);
}

void StyleRules::read_sheet(const QString &sheet) { read_rules(without_comments(sheet), true); }

void StyleRules::read_rules(const QString &text, bool top_level)
{
    int at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at].isSpace())
            ++at;
        if (at >= text.size())
            break;
        if (text[at] == QLatin1Char('@')) {
            const int stop = find_outside_strings(text, at, ";{");
            if (stop < 0)
                break;
            if (text[stop] == QLatin1Char(';')) {
                at = stop + 1;
                continue;
            }
            const int end = block_end(text, stop);
            // Inkscape applies the rules of an @media block whatever the media, but not those of a
            // block nested in it, nor of any other at-rule.
            int name_end = at + 1;
            const bool media = read_name(text, name_end).compare(QLatin1String("media"), Qt::CaseInsensitive) == 0;
            if (media && top_level)
                read_rules(text.mid(stop + 1, block_content_end(text, end) - stop - 1), false);
            at = end;
            continue;
        }
        const int open = find_outside_strings(text, at, "{");
        if (open < 0)
            break;
        const int end = block_end(text, open);
        const QString selectors = text.mid(at, open - at);
        const Declaration declared = property_declaration(text.mid(open + 1, block_content_end(text, end) - open - 1),
                                                          property, ++declarations);
        if (declared.found) {
            for (const QString &selector : split_outside(selectors, QLatin1Char(',')))
                add_rule(selector.trimmed(), declared);
        }
        at = end;
    }
}

void StyleRules::add_rule(const QString &selector, const Declaration &declaration)
{
    Rule rule;
    int at = 0;
    if (selector.startsWith(QLatin1Char('*')))
        at = 1;
    else
        rule.type = read_name(selector, at);
    bool understood = !selector.isEmpty();
    while (understood && at < selector.size()) {
        const QChar kind = selector[at++];
        const QString name = read_name(selector, at);
        if (name.isEmpty() || (kind != QLatin1Char('.') && kind != QLatin1Char('#')))
            understood = false;
        else
            (kind == QLatin1Char('.') ? rule.classes : rule.ids) << name;
    }
    if (!understood) {
        if (!is_none(declaration.value))
            unmatched_rule_shows = true;
        return;
    }
    rule.declaration = declaration;
    rule.declaration.specificity = specificity(rule.ids.size(), rule.classes.size(), !rule.type.isEmpty());
    const int index = rules.size();
    rules << rule;
    if (!rule.ids.isEmpty())
        by_id[rule.ids.first()] << index;
    else if (!rule.classes.isEmpty())
        by_class[rule.classes.first()] << index;
    else
        by_type[rule.type] << index;
}

Declaration StyleRules::from_sheets(const ElementStyle &element) const
{
    const QStringList classes = element.class_names.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Declaration best;
    const auto consider = [&](const QHash<QString, QVector<int>> &index, const QString &key) {
        const auto found = index.constFind(key);
        if (found == index.constEnd())
            return;
        for (const int i : *found) {
            const Rule &rule = rules[i];
            const bool matches = (rule.type.isEmpty() || rule.type == element.name)
                                 && std::all_of(rule.ids.cbegin(), rule.ids.cend(),
                                                [&](const QString &id) { return id == element.id; })
                                 && std::all_of(rule.classes.cbegin(), rule.classes.cend(),
                                                [&](const QString &name) { return classes.contains(name); });
            if (matches && beats(rule.declaration, best))
                best = rule.declaration;
        }
    };
    if (!element.id.isEmpty())
        consider(by_id, element.id);
    for (const QString &name : classes)
        consider(by_class, name);
    consider(by_type, element.name);
    consider(by_type, QString());
    return best;
}

std::optional<QString> StyleRules::declared(const ElementStyle &element) const
{
    const Declaration own = property_declaration(element.style, property, 0);
    const Declaration sheet = rules.isEmpty() ? Declaration{} : from_sheets(element);
    // The style attribute beats the sheets, unless only the sheet's declaration is important; the
    // presentation attribute comes last of all.
    if (own.found && (own.important || !sheet.important))
        return own.value;
    if (sheet.found)
        return sheet.value;
    if (!element.presentation.trimmed().isEmpty())
        return element.presentation.trimmed();
    return std::nullopt;
}

bool StyleRules::displays_none(const ElementStyle &element) const
{
    const Declaration own = property_declaration(element.style, property, 0);
    const Declaration sheet = rules.isEmpty() ? Declaration{} : from_sheets(element);
    if (own.found && (own.important || !sheet.important))
        return is_none(own.value);
    if (sheet.found)
        return is_none(sheet.value) && !unmatched_rule_shows;
    return is_none(element.presentation);
}

ElementStyle ElementStyle::of(const xmlNode *element, const char *property)
{
    ElementStyle style;
    style.name = QString::fromUtf8(reinterpret_cast<const char *>(element->name));
    style.id = selection::attribute_text(element, "id");
    style.class_names = selection::attribute_text(element, "class");
    style.style = selection::attribute_text(element, "style");
    style.presentation = selection::attribute_text(element, property);
    return style;
}
