#pragma once
// The export job: one thread per export, running the stages on a pool of worker threads.

#include "handler/console.h"
#include "handler/exportplan.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// (object ID or step name, format label)
using TesviraFailure = QPair<QString, QString>;
using TesviraFailureList = QList<TesviraFailure>;
Q_DECLARE_METATYPE(TesviraFailureList)

class TesviraThread : public QThread
{
    Q_OBJECT

public:
    // Takes a snapshot of the options and of the plan; nothing is shared with the caller afterwards.
    TesviraThread(const TesviraOptions &options, const TesviraExportPlan &plan, const QString &tempdir,
                  QObject *parent = nullptr);
    ~TesviraThread() override;

signals:
    void export_format_complete(const QString &progress_text);
    void export_finished(const TesviraFailureList &failures, const QString &elapsed);

public slots:
    // Called on the user-interface thread: tasks not yet started fail with TesviraCancelException.
    void stop();

protected:
    void run() override;

    // (The implementation adds its fields, tasks and steps below.)
};
