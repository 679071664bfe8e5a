#pragma once
// A run's objects shared out among the jobs of a CI matrix: each job names its share as "I/N" and
// makes the objects of that share alone.

#include <QString>
#include <QStringList>

namespace shards {

// "2/4": the index (from 1) and the count. False, with problem set, for any other text, a count
// below 1 or an index outside 1..count.
bool from_text(const QString &text, int *index, int *count, QString *problem);

// The objects of share index (from 1) of count, in their order in ids (an ID that stands twice
// stays twice). Every job of a matrix selects the same IDs, so each sorts them by a digest of the
// ID and takes every count-th: the shares are disjoint, together all, and differ in size by one at
// most; an object's share depends on the IDs selected, never on the machine or the order of runs.
QStringList share(const QStringList &ids, int index, int count);

}  // namespace shards
