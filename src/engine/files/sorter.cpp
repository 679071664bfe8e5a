#include "engine/files/sorter.h"

#include <algorithm>

namespace {

bool is_ascii_digit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The run starting at pos: digits when digits is true, everything up to the next digit otherwise.
QStringView take_run(QStringView text, qsizetype &pos, bool digits)
{
    const qsizetype start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos]) == digits)
        ++pos;
    return text.mid(start, pos - start);
}

// Digit runs compare by value; they may be longer than any integer type holds.
int compare_numbers(QStringView a, QStringView b)
{
    auto strip = [](QStringView run) {
        qsizetype zeros = 0;
        while (zeros < run.size() && run[zeros] == u'0')
            ++zeros;
        return run.mid(zeros);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b, Qt::CaseSensitive);
}

}  // namespace

int natural_compare(QStringView a, QStringView b)
{
    // Pieces alternate text, digits, text, ... and both lists end with a text piece, so the lists
    // can only run out right after a text piece.
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        const int text_order = take_run(a, i, false).compare(take_run(b, j, false), Qt::CaseSensitive);
        if (text_order != 0)
            return text_order < 0 ? -1 : 1;
        const bool a_done = i >= a.size();
        const bool b_done = j >= b.size();
        if (a_done || b_done)
            return a_done == b_done ? 0 : (a_done ? -1 : 1);
        const int number_order = compare_numbers(take_run(a, i, true), take_run(b, j, true));
        if (number_order != 0)
            return number_order;
    }
}

QStringList &natural_sort(QStringList &texts)
{
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString &a, const QString &b) { return natural_compare(a, b) < 0; });
    return texts;
}
