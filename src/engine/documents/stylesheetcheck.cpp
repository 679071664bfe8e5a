/*
 * Reads style sheet text into rules, each with its selectors and the local ids its url()s name,
 * and tests whether an element could be a selector's subject. read() strips comments and passes
 * the text to read_rules(), which finds the blocks and calls itself for the conditional at-rules;
 * read_selectors() and read_declarations() then fill a Rule from the two halves of a block. Doubt
 * is kept rather than dropped: a selector that cannot be judged is marked as not evaluable, and
 * the first obstacle found for the whole sheet stays in Sheet::problem.
 */
#include "engine/documents/stylesheetcheck.h"

#include <QRegularExpression>

namespace stylesheetcheck {

namespace {

QString without_comments(QString text)
{
    // The match is the shortest one, so text between two comments survives.
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return text.remove(comment);
}

// The position of the "}" that closes the block opened just before from, or -1.
int block_end(const QString &text, int from)
{
    // The opening brace is already behind from, hence the start at 1. For "a{b}c}" read from 0 the
    // depth goes 1, 2, 1, 0 and the result is 5.
    int depth = 1;
    for (int i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{'))
            ++depth;
        else if (text[i] == QLatin1Char('}') && --depth == 0)
            return i;
    }
    return -1;
}

void read_declarations(const QString &body, Sheet &sheet, Rule &rule)
{
    // "#grad1" is noted as "grad1". Any other target, a bare "#" included, becomes the sheet's
    // problem unless it already has one.
    for (const QString &target : urls_in(body)) {
        if (target.startsWith(QLatin1Char('#')) && target.size() > 1)
            rule.references << target.mid(1);
        else if (sheet.problem.isEmpty())
            sheet.problem = QStringLiteral("a style sheet refers to url(%1), outside the drawing").arg(target);
    }
}

// Kept puts no condition on the selector, Never discards it whole, and Elsewhere keeps it but
// marks it as not evaluable.
enum class Pseudo { Kept, Never, Elsewhere };

// What a pseudo-class or pseudo-element does in an object's document.
Pseudo pseudo_kind(const QString &name)
{
    static const QSet<QString> never = {
        QStringLiteral("hover"),        QStringLiteral("active"),        QStringLiteral("focus"),
        QStringLiteral("focus-within"), QStringLiteral("focus-visible"), QStringLiteral("visited"),
        QStringLiteral("link"),         QStringLiteral("any-link"),      QStringLiteral("target"),
    };
    const QString lower = name.toLower();
    if (lower == QLatin1String("root"))
        return Pseudo::Kept;
    // Names not listed count as Elsewhere, so an unfamiliar pseudo-class leads to caution and not
    // to a dropped selector.
    return never.contains(lower) ? Pseudo::Never : Pseudo::Elsewhere;
}

// Reads one selector into its last compound; false when it can never match in an export.
bool read_selector(const QString &text, Selector &selector)
{
    // The groups are, in order: combinator, "*", type, class, id, attribute name and pseudo name.
    // The combinator comes before plain white space so that the blanks around ">" in "g > rect"
    // are taken with it and not read as a descendant combinator. "*" has no branch below because
    // it adds no condition.
    static const QRegularExpression token(QStringLiteral(
        R"re(\s*([>+~])\s*|\s+|(\*)|([A-Za-z_][A-Za-z0-9_-]*)|\.([A-Za-z0-9_-]+)|#([A-Za-z0-9_-]+))re"
        R"re(|\[\s*([A-Za-z_][A-Za-z0-9_:-]*)\s*(?:[~|^$*]?=\s*(?:"[^"]*"|'[^']*'|[^\]\s]*)\s*(?:[iIsS]\s*)?)?\])re"
        R"re(|::?([A-Za-z-]+)(\([^)]*\))?)re"));
    selector.text = text.simplified();
    Compound compound;
    int at = 0;
    bool read_all = true;
    while (at < text.size()) {
        // The match is anchored at the current position, so an unexpected character stops the
        // reading instead of being skipped.
        const QRegularExpressionMatch match = token.match(text, at, QRegularExpression::NormalMatch,
                                                          QRegularExpression::AnchoredMatchOption);
        if (!match.hasMatch() || match.capturedLength() == 0) {
            read_all = false;
            break;
        }
        at += match.capturedLength();
        if (!match.captured(1).isNull() || match.captured(0).trimmed().isEmpty()) {
            // A combinator: what follows is the next compound.
            if (match.captured(1) == QLatin1String("+") || match.captured(1) == QLatin1String("~")) {
                // What stands left of a sibling combinator describes no ancestor of the subject,
                // so it is forgotten. In "a + g > rect" only g remains as context.
                selector.evaluable = false;
                selector.context.clear();
                selector.combinators.clear();
            } else {
                // Both lists grow together, so the combinator at an index is the one that follows
                // the compound there. "g.a > rect" gives the context g.a with ">" and the subject
                // rect.
                selector.context << compound;
                selector.combinators << (match.captured(1).isNull() ? QLatin1Char(' ') : QLatin1Char('>'));
            }
            compound = Compound();
        } else if (!match.captured(3).isNull()) {
            compound.type = match.captured(3).toLower();
        } else if (!match.captured(4).isNull()) {
            compound.classes << match.captured(4);
        } else if (!match.captured(5).isNull()) {
            compound.ids << match.captured(5);
        } else if (!match.captured(6).isNull()) {
            compound.attributes << match.captured(6);
        } else if (!match.captured(7).isNull()) {
            // A :root that is kept leaves no trace in the compound, so could_match() accepts more
            // elements than such a selector does. One dynamic pseudo-class anywhere in the
            // selector rules out the whole of it.
            switch (pseudo_kind(match.captured(7))) {
            case Pseudo::Kept: break;
            case Pseudo::Never: return false;
            case Pseudo::Elsewhere: selector.evaluable = false; break;
            }
        }
    }
    // A selector that cannot be read could be anything: it could style every element otherwise.
    if (!read_all) {
        // The empty compound fits every element in could_match(), and the empty context excludes
        // none.
        selector.evaluable = false;
        compound = Compound();
        selector.context.clear();
        selector.combinators.clear();
    }
    selector.subject = compound;
    return true;
}

void read_selectors(const QString &prelude, Sheet &sheet, Rule &rule)
{
    // Finds type names at the start or after a blank or combinator: "g.a > rect" gives g and rect,
    // ".a" gives none.
    static const QRegularExpression type(QStringLiteral("(?:^|[\\s>+~])([A-Za-z_][A-Za-z0-9_-]*)"));
    // Commas inside parentheses are cut as well. ":not(a,b)" becomes ":not(a" and "b)", neither of
    // which can be read to its end, so both are kept as not evaluable.
    for (const QString &part : prelude.split(QLatin1Char(','))) {
        const QString text = part.trimmed();
        Selector selector;
        // An empty piece, as in "a,,b", is kept as a selector that could match anything.
        if (text.isEmpty()) {
            selector.text = prelude.simplified();
            selector.evaluable = false;
        } else if (!read_selector(text, selector)) {
            continue;
        }
        for (auto it = type.globalMatch(text); it.hasNext();)
            sheet.types.insert(it.next().captured(1).toLower());
        rule.selectors << selector;
    }
}

void read_rules(const QString &text, Sheet &sheet)
{
    int i = 0;
    while (i < text.size()) {
        const int brace = text.indexOf(QLatin1Char('{'), i);
        const int semicolon = text.indexOf(QLatin1Char(';'), i);
        // A semicolon before the next brace means a statement without a block, such as @charset.
        if (semicolon >= 0 && (brace < 0 || semicolon < brace)) {
            // A statement at-rule: only @import reaches outside the sheet.
            const QString statement = text.mid(i, semicolon - i).trimmed();
            if (statement.startsWith(QLatin1String("@import"), Qt::CaseInsensitive) && sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet imports another");
            i = semicolon + 1;
            continue;
        }
        if (brace < 0) {
            // Only blanks may follow the last rule. The rules read so far stay in the sheet even
            // when a problem is set.
            if (!text.mid(i).trimmed().isEmpty() && sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet ends in the middle of a rule");
            return;
        }
        const int end = block_end(text, brace + 1);
        if (end < 0) {
            if (sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet has a block that is never closed");
            return;
        }
        const QString prelude = text.mid(i, brace - i).trimmed();
        const QString body = text.mid(brace + 1, end - brace - 1);
        if (prelude.startsWith(QLatin1Char('@'))) {
            Rule unselected;
            // The name ends at a blank or a parenthesis, so "@media(print)" gives "@media".
            const QString rule = prelude.section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toLower();
            // The condition is not evaluated: the rules inside are taken as if they applied.
            if (rule == QLatin1String("@media") || rule == QLatin1String("@supports"))
                read_rules(body, sheet);
            else if (rule == QLatin1String("@font-face") || rule == QLatin1String("@page")
                     || rule.endsWith(QLatin1String("keyframes")))
                read_declarations(body, sheet, unselected);
            else if (sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet has the rule %1").arg(rule);
            // Such a rule has no selectors, so it is worth keeping only for the ids it refers to.
            if (!unselected.references.isEmpty())
                sheet.rules << unselected;
        } else {
            Rule rule;
            read_selectors(prelude, sheet, rule);
            // Runs even when no selector is left, so an outside url() in a dynamic rule still sets
            // the sheet's problem.
            read_declarations(body, sheet, rule);
            // A rule whose every selector is dynamic styles nothing in an export.
            if (!rule.selectors.isEmpty())
                sheet.rules << rule;
        }
        i = end + 1;
    }
}

}  // namespace

Sheet read(const QString &text)
{
    Sheet sheet;
    QString plain = without_comments(text);
    // A sheet kept in an XML comment or a CDATA section reads the same without its markers.
    plain.replace(QLatin1String("<!--"), QLatin1String(" ")).replace(QLatin1String("-->"), QLatin1String(" "));
    read_rules(plain, sheet);
    return sheet;
}

// Every condition of the compound must hold, so an empty one fits all elements and one with two
// different ids fits none. Type ignores case, while classes, ids and attribute names do not.
// Attribute values are not compared: the result says "could", not "does".
bool could_match(const Compound &subject, const QString &type, const QStringList &classes, const QString &id,
                 const QSet<QString> &attributes)
{
    if (!subject.type.isEmpty() && subject.type.compare(type, Qt::CaseInsensitive) != 0)
        return false;
    for (const QString &wanted : subject.ids)
        if (wanted != id)
            return false;
    for (const QString &wanted : subject.classes)
        if (!classes.contains(wanted))
            return false;
    for (const QString &wanted : subject.attributes)
        if (!attributes.contains(wanted))
            return false;
    return true;
}

QStringList urls_in(const QString &text)
{
    // Quoted targets are tried first, so a ")" inside quotes does not end them: url('a(1).png')
    // gives a(1).png.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(\"[^\"]*\"|'[^']*'|[^)]*?)\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList targets;
    auto matches = url.globalMatch(text);
    while (matches.hasNext()) {
        QString target = matches.next().captured(1).trimmed();
        // The size test makes sure there are two quotes to cut off. url("") yields an empty
        // target, which is still listed.
        if (target.size() >= 2 && (target.front() == QLatin1Char('"') || target.front() == QLatin1Char('\'')))
            target = target.mid(1, target.size() - 2).trimmed();
        targets << target;
    }
    return targets;
}

}  // namespace stylesheetcheck
