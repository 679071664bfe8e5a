#include "engine/selection/stylerules.h"

#include "engine/selection/xmlattributes.h"

#include <libxml/tree.h>

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <tuple>

// This is a reading of style sheets for one property at a time, not a CSS engine. Drawings hide
// their layers with rules such as ".off { display: none }" and set their fonts with rules such as
// ".title { font-family: Inter }" or "#cover .title { font: 700 12px Inter }": a class, an id, an
// element name or these joined (g.off, rect#a), in comma lists, under descendant and child
// combinators. Selectors with sibling combinators, attribute tests or pseudo-classes are left out:
// the answer may then miss a hidden object or a font, but never calls a shown one hidden (see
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

// The family list of a font shorthand ("italic 700 12px/1.2 'Brand Sans', serif"): what follows
// its size and line height. Empty for a system font ("caption"), which names no family; a
// CSS-wide keyword stands for the family as well.
QString family_of_font(const QString &value)
{
    static const QRegularExpression keyword(QStringLiteral("^(inherit|initial|unset)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression shorthand(
        QStringLiteral("^(?:(?:normal|italic|oblique|small-caps|bold|bolder|lighter|[1-9]00|[a-z]*-?condensed|"
                       "[a-z]*-?expanded)\\s+)*"
                       "(?:[0-9]*\\.?[0-9]+[a-z%]*|xx-small|x-small|small|medium|large|x-large|xx-large|xxx-large|"
                       "larger|smaller)"
                       "(?:\\s*/\\s*(?:normal|[0-9]*\\.?[0-9]+[a-z%]*))?\\s+(\\S.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = value.trimmed();
    if (keyword.match(trimmed).hasMatch())
        return trimmed;
    return shorthand.match(trimmed).captured(1).trimmed();
}

// The declaration of property that wins within one declaration list: the last one, unless an
// earlier one is important and it is not. Property names and keywords ignore case. The font
// shorthand declares font-family as well.
Declaration property_declaration(const QString &declarations, const QString &property, int order)
{
    Declaration best;
    const bool family = property.compare(QLatin1String("font-family"), Qt::CaseInsensitive) == 0;
    if (!declarations.contains(family ? QStringLiteral("font") : property, Qt::CaseInsensitive))
        return best;
    for (const QString &declaration : split_outside(declarations, QLatin1Char(';'))) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed();
        QString value = declaration.mid(colon + 1);
        const bool important = is_important(value);
        if (name.compare(property, Qt::CaseInsensitive) == 0) {
            value = without_important(value);
        } else if (family && name.compare(QLatin1String("font"), Qt::CaseInsensitive) == 0) {
            value = family_of_font(without_important(value));
            if (value.isEmpty())
                continue;
        } else {
            continue;
        }
        if (important || !best.important)
            best = Declaration{true, important, value, 0, order};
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
int specificity(int ids, int classes, int types)
{
    return std::min(ids, 999) * 1000000 + std::min(classes, 999) * 1000 + std::min(types, 999);
}

const xmlNode *parent_element(const xmlNode *element)
{
    return element->parent && element->parent->type == XML_ELEMENT_NODE ? element->parent : nullptr;
}

QStringList classes_of(const QString &class_names)
{
    return class_names.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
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

namespace {

// Reads one compound from `at` on: a type or "*", then .class and #id; false when none stands there
// or a part of it is not understood.
template <typename Compound>
bool read_compound(const QString &selector, int &at, Compound &compound)
{
    bool any = false;
    if (at < selector.size() && selector[at] == QLatin1Char('*')) {
        ++at;
        any = true;
    } else {
        compound.type = read_name(selector, at);
        any = !compound.type.isEmpty();
    }
    while (at < selector.size() && (selector[at] == QLatin1Char('.') || selector[at] == QLatin1Char('#'))) {
        const QChar kind = selector[at++];
        const QString name = read_name(selector, at);
        if (name.isEmpty())
            return false;
        (kind == QLatin1Char('.') ? compound.classes : compound.ids) << name;
        any = true;
    }
    return any;
}

}  // namespace

void StyleRules::add_rule(const QString &selector, const Declaration &declaration)
{
    QVector<Compound> compounds;
    QVector<QChar> combinators;
    bool understood = !selector.isEmpty();
    int at = 0;
    while (understood) {
        Compound compound;
        if (!read_compound(selector, at, compound)) {
            understood = false;
            break;
        }
        compounds << compound;
        const int after = at;
        while (at < selector.size() && selector[at].isSpace())
            ++at;
        if (at >= selector.size())
            break;
        if (selector[at] == QLatin1Char('>')) {
            combinators << QLatin1Char('>');
            ++at;
            while (at < selector.size() && selector[at].isSpace())
                ++at;
        } else if (at > after) {
            combinators << QLatin1Char(' ');
        } else {
            understood = false;  // an attribute test, a pseudo-class or a sibling combinator
        }
    }
    if (!understood) {
        if (!is_none(declaration.value))
            unmatched_rule_shows = true;
        return;
    }
    Rule rule;
    rule.subject = compounds.takeLast();
    rule.ancestors = compounds;
    rule.combinators = combinators;
    int ids = 0;
    int classes = 0;
    int types = 0;
    compounds << rule.subject;
    for (const Compound &compound : compounds) {
        ids += compound.ids.size();
        classes += compound.classes.size();
        types += compound.type.isEmpty() ? 0 : 1;
    }
    rule.declaration = declaration;
    rule.declaration.specificity = specificity(ids, classes, types);
    const int index = rules.size();
    rules << rule;
    if (!rule.subject.ids.isEmpty())
        by_id[rule.subject.ids.first()] << index;
    else if (!rule.subject.classes.isEmpty())
        by_class[rule.subject.classes.first()] << index;
    else
        by_type[rule.subject.type] << index;
}

bool StyleRules::compound_matches(const Compound &compound, const QString &name, const QString &id,
                                  const QStringList &classes)
{
    return (compound.type.isEmpty() || compound.type == name)
           && std::all_of(compound.ids.cbegin(), compound.ids.cend(), [&](const QString &one) { return one == id; })
           && std::all_of(compound.classes.cbegin(), compound.classes.cend(),
                          [&](const QString &one) { return classes.contains(one); });
}

bool StyleRules::compound_matches(const Compound &compound, const xmlNode *element)
{
    return compound_matches(compound, QString::fromUtf8(reinterpret_cast<const char *>(element->name)),
                            selection::attribute_text(element, "id"),
                            classes_of(selection::attribute_text(element, "class")));
}

bool StyleRules::ancestors_match(const Rule &rule, int last, const xmlNode *element)
{
    if (last < 0)
        return true;
    const Compound &compound = rule.ancestors[last];
    const xmlNode *up = parent_element(element);
    if (rule.combinators[last] == QLatin1Char('>'))
        return up && compound_matches(compound, up) && ancestors_match(rule, last - 1, up);
    // Any ancestor may be the one: a nearer one that fails further left does not rule out a farther one.
    for (; up; up = parent_element(up))
        if (compound_matches(compound, up) && ancestors_match(rule, last - 1, up))
            return true;
    return false;
}

Declaration StyleRules::from_sheets(const ElementStyle &element) const
{
    const QStringList classes = classes_of(element.class_names);
    Declaration best;
    const auto consider = [&](const QHash<QString, QVector<int>> &index, const QString &key) {
        const auto found = index.constFind(key);
        if (found == index.constEnd())
            return;
        for (const int i : *found) {
            const Rule &rule = rules[i];
            if (!beats(rule.declaration, best) || !compound_matches(rule.subject, element.name, element.id, classes))
                continue;
            if (rule.ancestors.isEmpty()
                || (element.node && ancestors_match(rule, rule.ancestors.size() - 1, element.node)))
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
    style.node = element;
    return style;
}
