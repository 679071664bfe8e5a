#pragma once
// Whether a drawing's style sheet applies to an object the same way when the object stands in a
// document of its own, where its siblings and most of the drawing are left out.

#include <QSet>
#include <QString>
#include <QStringList>

namespace stylesheetcheck {

struct Sheet {
    // Why the sheet could apply otherwise in a smaller document; empty when it cannot.
    QString problem;
    // The targets of its url()s that are fragments ("grad1" for url(#grad1)).
    QStringList references;
    // The element types its selectors name, in lower case.
    QSet<QString> types;
};

// Only selectors made of a type or "*" and any number of .class and #id are taken: they match an
// element by what it carries itself. Combinators, pseudo-classes and attribute selectors depend on
// the elements around it; @import and a url() to anything but a fragment on the drawing's place.
Sheet read(const QString &text);

// The targets of every url() in text, unquoted and trimmed.
QStringList urls_in(const QString &text);

}  // namespace stylesheetcheck
