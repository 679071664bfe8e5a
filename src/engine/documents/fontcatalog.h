#pragma once
// The font families this machine has, as fontconfig, which Inkscape draws its text through, finds
// them. A family is asked for once per catalog.

#include <QHash>
#include <QString>
#include <QStringList>

class FontCatalog
{
public:
    FontCatalog() = default;

    // The family a text asking for the font-family value (a list) is drawn in when the machine lacks
    // the list's first family, or an empty string when it has it. Generic families (sans-serif,
    // serif, monospace, ...) are always there.
    QString substitute_for(const QString &value);

    // The families of a font-family value, unquoted: "'My Font', serif" gives "My Font" and "serif".
    static QStringList families(const QString &value);
    static QString first_family(const QString &value) { return families(value).value(0); }
    static bool is_generic(const QString &family);

private:
    QHash<QString, QString> known;  // value -> substitute_for()
};
