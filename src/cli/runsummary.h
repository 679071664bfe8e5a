#pragma once
// The summary of a finished run on standard error, as the command prints it after a run and after
// every round of a watch: one line that scripts read, then only what there is to say.

#include <QString>
#include <QStringList>

class ExportRun;
struct ExportResult;

namespace runsummary {

// "3 files", "1 file".
QString counted(int count, const char *noun);

// Every warning of a run: the selection's, then what its stages found as they went.
QStringList warnings(const ExportRun &run, const ExportResult &result);

// signal_number: the stop signal that ended the run, or 0. quiet: nothing for a run that went as
// asked; a run with failures or a stop is said whole.
QString text(const ExportResult &result, int signal_number, bool quiet);
// The same for a run's result, as the run was asked for.
QString text(const ExportRun &run, const ExportResult &result, int signal_number, bool quiet);

}  // namespace runsummary
