#include "window/toolcheck.h"

#include "engine/process/toolprobe.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The messages belong to the window that shows them.
QString tr(const char *text) { return QCoreApplication::translate("TesviraWindow", text); }

}  // namespace

ToolCheck::ToolCheck(const QString &name, const QString &unset, const QString &missing, const QString &invalid)
    : name(name), unset(unset), missing(missing), invalid(invalid)
{
}

ToolCheck ToolCheck::inkscape()
{
    return {QStringLiteral("Inkscape"),
            tr("Please set Inkscape path first. It usually in /usr/bin/inkscape for Linux or "
               "C:/Program File/Inkscape/Inkscape.exe for Windows"),
            tr("Specified path doesn't exists! Please provide valid Inkscape path. It usually in "
               "/usr/bin/inkscape for Linux or C:/Program File/Inkscape/Inkscape.exe for Windows"),
            tr("Invalid Inkscape Binary! Please provide valid Inkscape path. It usually in "
               "/usr/bin/inkscape for Linux or C:/Program File/Inkscape/Inkscape.exe for Windows")};
}

ToolCheck ToolCheck::ghostscript()
{
    return {QStringLiteral("Ghostscript"),
            tr("Please set Ghostscript path first. It usually in /usr/bin/gs for Linux or "
               "C:/Program Files/Ghostscript/bin/gswin32c.exe for Windows"),
            tr("Specified path doesn't exists! Please provide valid Ghostscript path. It usually "
               "in /usr/bin/gs for Linux or C:/Program Files/Ghostscript/bin/gswin32c.exe for "
               "Windows"),
            tr("Invalid Ghostscript Binary! Please provide valid Ghostscript path. It usually in "
               "/usr/bin/gs for Linux or C:/Program Files/Ghostscript/bin/gswin32c.exe for "
               "Windows")};
}

ToolCheck ToolCheck::optipng()
{
    // No path to choose on the Settings tab: the one on the command search path is used.
    const QString remedy = tr("Please install the package optipng, or clear \"Optimised files\" on the Settings tab.");
    return {QStringLiteral("optipng"),
            tr("optipng was not found. It recompresses the optimised PNG files. %1").arg(remedy),
            tr("optipng was not found. It recompresses the optimised PNG files. %1").arg(remedy),
            tr("The optipng program found is not optipng. %1").arg(remedy)};
}

ToolCheck ToolCheck::named(const QString &tool)
{
    if (tool == QLatin1String("optipng"))
        return optipng();
    return tool == QLatin1String("Ghostscript") ? ghostscript() : inkscape();
}

QString ToolCheck::message(const toolprobe::Verdict &verdict, const QString &path) const
{
    switch (verdict.problem) {
    case toolprobe::Problem::None: return QString();
    case toolprobe::Problem::Unset: return unset;
    case toolprobe::Problem::Missing: return missing;
    case toolprobe::Problem::NotTheTool: return invalid;
    case toolprobe::Problem::CannotStart:
        return tr("%1 at %2 could not be started (%3). Please check that this file is the %1 "
                  "program and that you may run it, or choose another path on the Settings tab.")
            .arg(name, path, verdict.detail);
    case toolprobe::Problem::BadAnswer:
        return tr("%1 at %2 did not answer its check as expected (%3). Please check that this "
                  "program works, or choose another path on the Settings tab.")
            .arg(name, path, verdict.detail);
    }
    return QString();
}

bool ToolCheck::is_executable_file(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.exists();
#else
    return info.isFile() && info.isExecutable();
#endif
}
