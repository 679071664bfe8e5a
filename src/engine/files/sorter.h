#pragma once
// Natural order: runs of the ASCII digits 0-9 compare by their value, everything else by UTF-16 code
// unit, so "icon2" sorts before "icon10".

#include <QStringList>
#include <QStringView>

// Negative, zero or positive as a sorts before, with or after b. "icon01" and "icon1" compare equal.
int natural_compare(QStringView a, QStringView b);

// Sorts texts in place, stable for texts that compare equal, and returns the same list.
QStringList &natural_sort(QStringList &texts);
