#include "engine/documents/stylesheetcheck.h"

#include <QRegularExpression>

namespace stylesheetcheck {

namespace {

QString without_comments(QString text)
{
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return text.remove(comment);
}

// The position of the "}" that closes the block opened just before from, or -1.
int block_end(const QString &text, int from)
{
    int depth = 1;
    for (int i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{'))
            ++depth;
        else if (text[i] == QLatin1Char('}') && --depth == 0)
            return i;
    }
    return -1;
}

void read_declarations(const QString &body, Sheet &sheet)
{
    for (const QString &target : urls_in(body)) {
        if (target.startsWith(QLatin1Char('#')) && target.size() > 1)
            sheet.references << target.mid(1);
        else if (sheet.problem.isEmpty())
            sheet.problem = QStringLiteral("a style sheet refers to url(%1), outside the drawing").arg(target);
    }
}

void read_selectors(const QString &prelude, Sheet &sheet)
{
    static const QRegularExpression simple(QStringLiteral("^(\\*|[A-Za-z_][A-Za-z0-9_-]*)?((\\.|#)[A-Za-z0-9_-]+)*$"));
    static const QRegularExpression type(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*"));
    for (const QString &part : prelude.split(QLatin1Char(','))) {
        const QString selector = part.trimmed();
        if (selector.isEmpty() || !simple.match(selector).hasMatch()) {
            if (sheet.problem.isEmpty())
                sheet.problem = QStringLiteral(
                                    "a style sheet rule (%1) depends on the elements around the ones it "
                                    "styles")
                                    .arg(selector.simplified());
            continue;
        }
        const QRegularExpressionMatch named = type.match(selector);
        if (named.hasMatch())
            sheet.types.insert(named.captured().toLower());
    }
}

void read_rules(const QString &text, Sheet &sheet)
{
    int i = 0;
    while (i < text.size()) {
        const int brace = text.indexOf(QLatin1Char('{'), i);
        const int semicolon = text.indexOf(QLatin1Char(';'), i);
        if (semicolon >= 0 && (brace < 0 || semicolon < brace)) {
            // A statement at-rule: only @import reaches outside the sheet.
            const QString statement = text.mid(i, semicolon - i).trimmed();
            if (statement.startsWith(QLatin1String("@import"), Qt::CaseInsensitive) && sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet imports another");
            i = semicolon + 1;
            continue;
        }
        if (brace < 0) {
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
            const QString rule = prelude.section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toLower();
            if (rule == QLatin1String("@media") || rule == QLatin1String("@supports"))
                read_rules(body, sheet);
            else if (rule == QLatin1String("@font-face") || rule == QLatin1String("@page")
                     || rule.endsWith(QLatin1String("keyframes")))
                read_declarations(body, sheet);
            else if (sheet.problem.isEmpty())
                sheet.problem = QStringLiteral("a style sheet has the rule %1").arg(rule);
        } else {
            read_selectors(prelude, sheet);
            read_declarations(body, sheet);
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

QStringList urls_in(const QString &text)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(\"[^\"]*\"|'[^']*'|[^)]*?)\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList targets;
    auto matches = url.globalMatch(text);
    while (matches.hasNext()) {
        QString target = matches.next().captured(1).trimmed();
        if (target.size() >= 2 && (target.front() == QLatin1Char('"') || target.front() == QLatin1Char('\'')))
            target = target.mid(1, target.size() - 2).trimmed();
        targets << target;
    }
    return targets;
}

}  // namespace stylesheetcheck
