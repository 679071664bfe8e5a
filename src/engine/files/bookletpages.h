#pragma once
// A booklet made again from pages it already had: the pages of the last booklet that are still
// right are taken as they are, and only the pages that changed come from a PDF of their own. Every
// page of either has passed through the same Ghostscript device, so the pages read alike.

#include <QList>
#include <QString>

namespace bookletpages {

// Writes the booklet at target, whole or not at all, one page for each item of order: item k >= 0
// is page k (from 0) of old_booklet, item -1 the next page of new_pages, whose pages are all taken,
// in their order. new_pages may be empty when no page is new.
// TesviraOutputError when a file does not read as a PDF or its pages do not fit order (a page past
// the old booklet's end, a new page missing or left over), and when the written booklet has not
// order's number of pages; TesviraFileError when target cannot be written.
void assemble(const QString &old_booklet, const QString &new_pages, const QList<int> &order, const QString &target);

}  // namespace bookletpages
