#include "engine/files/bookletpages.h"

#include "engine/error.h"
#include "engine/files/outputcheck.h"
#include "engine/files/quietpdf.h"
#include "engine/files/stagedfile.h"

#include <QFile>

#include <algorithm>
#include <vector>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace bookletpages {

namespace {

// Read without a word on the terminal: what is wrong is the error's to say.
void open_quietly(QPDF &pdf, const QString &path)
{
    quietpdf::silence(pdf);
    pdf.processFile(QFile::encodeName(path).constData());
}

size_t page_count(const QString &path)
{
    QPDF pdf;
    open_quietly(pdf, path);
    return pdf.getAllPages().size();
}

}  // namespace

void assemble(const QString &old_booklet, const QString &new_pages, const QList<int> &order, const QString &target)
{
    const auto unfit = [&](const QString &why) {
        return TesviraOutputError(QStringLiteral("Cannot make %1 from the pages of the last one: %2").arg(target, why));
    };
    QPDF old;
    QPDF fresh;
    try {
        open_quietly(old, old_booklet);
        // The new pages' file is the base: the booklet takes its header and its information as made now.
        if (new_pages.isEmpty())
            fresh.emptyPDF();
        else
            open_quietly(fresh, new_pages);
        // A page copied on its own would lose what it inherits from the page tree (its box, its rotation).
        old.pushInheritedAttributesToPage();
        fresh.pushInheritedAttributesToPage();
        const std::vector<QPDFObjectHandle> old_list = old.getAllPages();
        const std::vector<QPDFObjectHandle> new_list = fresh.getAllPages();
        const auto wanted_new = static_cast<size_t>(std::count(order.cbegin(), order.cend(), -1));
        if (wanted_new != new_list.size())
            throw unfit(QStringLiteral("%1 new pages for %2 places").arg(new_list.size()).arg(wanted_new));
        for (const int k : order)
            if (k < -1 || k >= static_cast<int>(old_list.size()))
                throw unfit(QStringLiteral("the last booklet has no page %1").arg(k + 1));

        for (const QPDFObjectHandle &page : new_list)
            fresh.removePage(page);
        size_t next_new = 0;
        for (const int k : order)
            fresh.addPage(k < 0 ? new_list[next_new++] : old_list[static_cast<size_t>(k)], false);
    } catch (const BaseTesviraException &) {
        throw;
    } catch (const std::exception &error) {
        // The PDF reader's own errors: a damaged file, a page tree it cannot follow.
        throw unfit(QString::fromStdString(error.what()));
    }

    StagedFile staged(target);
    try {
        // The writer keeps the name's pointer until it has written: the bytes must outlive it.
        const QByteArray staged_name = QFile::encodeName(staged.path());
        QPDFWriter writer(fresh, staged_name.constData());
        // Streams byte for byte as Ghostscript wrote them.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setMinimumPDFVersion(old.getPDFVersion());
        // An /ID from the content, not from the clock and the file's name.
        writer.setDeterministicID(true);
        writer.write();
    } catch (const std::exception &error) {
        throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(target, QString::fromStdString(error.what())));
    }
    outputcheck::verify(staged.path(), QStringLiteral("pdf"), target);
    size_t written = 0;
    try {
        written = page_count(staged.path());
    } catch (const std::exception &error) {
        throw unfit(QString::fromStdString(error.what()));
    }
    if (written != static_cast<size_t>(order.size()))
        throw unfit(QStringLiteral("it came out with %1 pages, not %2").arg(written).arg(order.size()));
    staged.commit();
}

}  // namespace bookletpages
