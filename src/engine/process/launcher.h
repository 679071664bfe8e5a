#pragma once
// Runs one outside program for the export job.

#include <QStringList>

class ChildProcesses;

// Runs args (program path first, never through a shell) and waits for it to end. The child's
// standard output and standard error both go to output (the export log's handle); its standard
// input is empty; it runs without DISPLAY and WAYLAND_DISPLAY, since Inkscape and Ghostscript need no
// display and Inkscape starts slower with one; on Windows its window stays hidden. With children
// given, the program is registered there while it runs, so the run can end it.
// Returns the exit status; a program ended by a signal gives 128 + the signal number.
// TesviraLaunchError when the program cannot be started or the run is already ending.
int launch_and_wait(const QStringList &args, int output, ChildProcesses *children = nullptr);

#ifndef _WIN32
// Starts args the same way without waiting: standard input from input (/dev/null when -1), output
// and error to the given descriptors, and extra_environment ("NAME=value") set over the inherited
// environment. Returns the pid, registered in children when given; the caller reaps it.
// TesviraLaunchError as above.
long start_program(const QStringList &args, int input, int output, int error, ChildProcesses *children,
                   const QStringList &extra_environment = {});
#endif
