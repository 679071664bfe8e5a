#pragma once
// One run's decisions once the objects are selected. Which stages run is not kept here: the job
// reads it from the formats table.

#include <QHash>
#include <QString>
#include <QStringList>

struct TesviraExportPlan {
    QStringList export_formats;      // chosen format names, for the success message
    QStringList ids_to_process;      // matching IDs in document order
    QHash<QString, QString> labels;  // the objects' own labels by ID, for the file names
    QStringList warnings;            // what the selection found worth saying, for the overview page
    int process_to_finished = 0;     // progress texts the run is expected to emit
};
