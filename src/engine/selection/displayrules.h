#pragma once
// Whether an element of a drawing has display:none of its own, from its style attribute, its
// display attribute and the rules of the drawing's <style> sheets.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// What one element says about itself; the names are those of its attributes.
struct ElementStyle {
    QString name;  // local name, such as "g" or "rect"
    QString id;
    QString class_names;
    QString style;
    QString display;
};

class DisplayRules
{
public:
    DisplayRules() = default;
    // Each text is the content of one <style> element, in document order.
    explicit DisplayRules(const QStringList &sheets);

    // true when the element's own display is none (hidden ancestors are the caller's business).
    bool displays_none(const ElementStyle &element) const;
    // Without rules an element's name, id and classes need not be read.
    bool has_rules() const { return !rules.isEmpty(); }

    // One display declaration and where it stands in the cascade.
    struct Declaration {
        bool found = false;
        bool important = false;
        bool none = false;
        int specificity = 0;
        int order = 0;
    };

private:
    // A selector this reading understands: a type or "*", then any number of .class and #id.
    struct Rule {
        QString type;
        QStringList classes;
        QStringList ids;
        Declaration display;
    };

    void read_sheet(const QString &sheet);
    void read_rules(const QString &text, bool top_level);
    void add_rule(const QString &selector, const Declaration &display);
    Declaration from_sheets(const ElementStyle &element) const;

    QVector<Rule> rules;
    // Rules filed under their most telling part, so an element is compared with a few of them only.
    QHash<QString, QVector<int>> by_id;
    QHash<QString, QVector<int>> by_class;
    QHash<QString, QVector<int>> by_type;  // "" for the rules without a type
    int declarations = 0;
    // A rule this reading cannot match sets display to something other than none: any verdict of
    // none from the sheets could then be overruled, and is not given.
    bool unmatched_rule_shows = false;
};
