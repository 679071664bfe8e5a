/*
 * Creates a run's temporary folder and then the log inside it, and throws before the log is opened
 * if the folder could not be made.
 */
#include "engine/run/runfolder.h"

#include "engine/error.h"

#include <QDir>

RunFolder::RunFolder()
    : dir(QDir(QDir::tempPath()).filePath(QStringLiteral("TESVIRA_TEMP_XXXXXX"))),
      run_log(QDir(checked(dir)).filePath(QStringLiteral("tesvira.log")))
{
}

QString RunFolder::checked(const QTemporaryDir &dir)
{
    if (!dir.isValid())
        throw TesviraFileError(
            QStringLiteral("Cannot create a temporary folder in %1: %2").arg(QDir::tempPath(), dir.errorString()));
    return dir.path();
}
