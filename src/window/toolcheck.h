#pragma once
// The window's words for what the run's probe found wrong with one outside program's path.

#include "engine/process/toolprobe.h"

#include <QString>

class ToolCheck
{
public:
    static ToolCheck inkscape();
    static ToolCheck ghostscript();
    static ToolCheck optipng();
    // The check of the program named "Inkscape", "Ghostscript" or "optipng".
    static ToolCheck named(const QString &tool);

    // The message for what a probe of path found; empty when it found nothing wrong.
    QString message(const toolprobe::Verdict &verdict, const QString &path) const;

    // A program the user picks must be a file this user may run; Windows has no execute permission.
    static bool is_executable_file(const QString &path);

private:
    ToolCheck(const QString &name, const QString &unset, const QString &missing, const QString &invalid);

    QString name;
    QString unset;
    QString missing;
    QString invalid;
};
