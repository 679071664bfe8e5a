#pragma once
// Runs one outside program for the export job.

#include <QStringList>

// Runs args (program path first, never through a shell) and waits for it to end. The child's
// standard output and standard error both go to this process's current file descriptor 1 (the export
// log during an export); its standard input is empty; on Windows its window stays hidden.
// Returns the exit status; a program ended by a signal gives 128 + the signal number.
// TesviraLaunchError when the program cannot be started.
int launch_and_wait(const QStringList &args);
