#pragma once
// One run of the headless command: checks and selection, the export with progress, the summary and
// the exit status. The engine's ExportRun does the work; this class only says what happens.

#include "cli/headlessoptions.h"

#include "engine/run/exportresult.h"

#include <QJsonObject>
#include <QObject>

class ExportRun;

class HeadlessCommand : public QObject
{
    Q_OBJECT

public:
    explicit HeadlessCommand(const HeadlessOptions &options, QObject *parent = nullptr);

    // Needs a QCoreApplication; runs its event loop while the export runs. Returns the exit status
    // (exitstatus.h).
    int exec();

private:
    int list(ExportRun &run);
    void report(const ExportRun &run, const ExportResult &result, int signal_number) const;
    void print_json(const ExportRun &run, const ExportResult *result) const;
    QJsonObject settings_json() const;
    void print_error(const QString &message) const;

    HeadlessOptions options;
};
