#pragma once
// The value one property of an element of a drawing is given by the element itself: its style
// attribute, the rules of the drawing's <style> sheets and its presentation attribute, in the
// cascade's order. Inheritance, where the property has it, is the caller's business.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct _xmlNode;

// What one element says about itself; the names are those of its attributes.
struct ElementStyle {
    QString name;  // local name, such as "g" or "rect"
    QString id;
    QString class_names;
    QString style;
    QString presentation;  // the attribute named as the property ("display", "font-family")
    // The element itself, for rules that look at the elements around it; without it such rules
    // never match.
    const _xmlNode *node = nullptr;

    // What element says of property: its name, id, classes, style and the presentation attribute
    // named as the property.
    static ElementStyle of(const _xmlNode *element, const char *property);
};

class StyleRules
{
public:
    StyleRules() = default;
    // Each text is the content of one <style> element, in document order; property is the one
    // property read, such as "display" or "font-family".
    StyleRules(const QStringList &sheets, const QString &property);

    // The value the element itself gives the property (trimmed, without "!important"), or none.
    std::optional<QString> declared(const ElementStyle &element) const;
    // true when the element's own display is none (hidden ancestors are the caller's business);
    // for rules read for "display".
    bool displays_none(const ElementStyle &element) const;
    // Without rules an element's name, id and classes need not be read.
    bool has_rules() const { return !rules.isEmpty(); }

    // One declaration of the property and where it stands in the cascade.
    struct Declaration {
        bool found = false;
        bool important = false;
        QString value;
        int specificity = 0;
        int order = 0;
    };

private:
    // A selector this reading understands: compounds (a type or "*", then any number of .class and
    // #id) joined by descendant and child combinators.
    struct Compound {
        QString type;
        QStringList classes;
        QStringList ids;
    };
    struct Rule {
        Compound subject;
        // The compounds left of the subject, left to right, and the combinator after each (' ' or '>').
        QVector<Compound> ancestors;
        QVector<QChar> combinators;
        Declaration declaration;
    };
    static bool compound_matches(const Compound &compound, const QString &name, const QString &id,
                                 const QStringList &classes);
    static bool compound_matches(const Compound &compound, const _xmlNode *element);
    // Whether the compounds up to and including ancestors[last] match around element, which the
    // compound right of them matched.
    static bool ancestors_match(const Rule &rule, int last, const _xmlNode *element);

    void read_sheet(const QString &sheet);
    void read_rules(const QString &text, bool top_level);
    void add_rule(const QString &selector, const Declaration &declaration);
    Declaration from_sheets(const ElementStyle &element) const;

    QString property;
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
