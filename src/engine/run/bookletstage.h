#pragma once
// The booklet: one PDF with a page per object, in the natural order of the pages' names. It takes
// what it can of the last booklet's pages and makes the others; without a page of the last booklet,
// it is merged from every page alone.

#include "engine/run/stagecontext.h"

#include <QStringList>

class BookletStage
{
public:
    explicit BookletStage(StageContext &context) : context(context) {}

    // Once the objects' stages have ended.
    void run();
    // false once the booklet was made without the page of an object whose page failed.
    bool whole() const { return complete; }

private:
    // The booklet pieced together from the last one's pages and the pages made in this run.
    void splice(const QString &target);
    // Ghostscript's booklet of pages at target; a print-ready run's is joined without it.
    void merge(const QStringList &pages, const QString &target) const;
    // Where a print-ready booklet is written and checked before it takes its name, and its title.
    QString print_staging() const;
    QString print_title() const;

    StageContext &context;
    bool complete = true;
};
