// tesvira: export the objects of an SVG drawing without a window.
#include "cli/headlesscommand.h"
#include "cli/headlessoptions.h"

#include "engine/settings/tesviraconfigs.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The application object must exist before arguments() is called, and it lives until exec()
    // has returned.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    HeadlessOptions options;
    try {
        options = HeadlessOptions::parse(arguments, HeadlessOptions::read_settings());
    } catch (const TesviraOptionsExit &exit) {
        // A help or version request ends here with status 0 and a malformed line with 2, before a
        // HeadlessCommand is built.
        std::fputs(exit.standard_output.toLocal8Bit().constData(), stdout);
        std::fputs(exit.standard_error.toLocal8Bit().constData(), stderr);
        return exit.status;
    }
    return HeadlessCommand(options).exec();
}
