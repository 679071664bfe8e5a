#pragma once
// How a drawing's style sheets apply to an object once it stands in a document of its own, where
// the object keeps its own subtree and every element around it with all their attributes, but loses
// its siblings and the rest of the drawing.
//
// A selector that looks only at an element and its ancestors (types, classes, ids, attributes,
// :root, descendant and child combinators) matches in that document exactly as in the drawing.
// Sibling combinators and structural pseudo-classes look at elements the document leaves out: an
// object they could match is made from the whole drawing. Dynamic pseudo-classes (:hover and the
// like) never match in an export.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace stylesheetcheck {

// The simple selectors of a selector's last compound: what an element must carry to be styled by it.
struct Compound {
    QString type;  // lower case; empty for any
    QStringList classes;
    QStringList ids;
    QStringList attributes;  // attribute names it must carry
};

struct Selector {
    QString text;
    Compound subject;
    // The compounds left of the subject back to the nearest sibling combinator, left to right, and
    // the combinator after each (' ' or '>'). They look only at the subject's ancestors, which an
    // object's document keeps: a selector that cannot be evaluated still matches no element they
    // do not fit.
    QList<Compound> context;
    QList<QChar> combinators;
    // Matches in an object's document as in the drawing.
    bool evaluable = true;
};

struct Rule {
    // Empty for a rule that selects nothing but may still need its references (@font-face).
    QList<Selector> selectors;
    // The targets of its url()s that are fragments ("grad1" for url(#grad1)).
    QStringList references;
};

struct Sheet {
    // Why the sheet could apply otherwise in any smaller document; empty when it cannot.
    QString problem;
    QList<Rule> rules;
    // The element types any of its selectors names, in lower case.
    QSet<QString> types;
};

Sheet read(const QString &text);

// Whether an element of this type, classes, id and attribute names could be the subject of a
// selector with this last compound (what lies left of it is not looked at).
bool could_match(const Compound &subject, const QString &type, const QStringList &classes, const QString &id,
                 const QSet<QString> &attributes);

// The targets of every url() in text, unquoted and trimmed.
QStringList urls_in(const QString &text);

}  // namespace stylesheetcheck
