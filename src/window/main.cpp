#include "engine/options/tesviraoptions.h"
#include "engine/process/stopsignals.h"
#include "engine/settings/tesviraconfigs.h"
#include "window/tesviraupdater.h"
#include "window/tesvirawindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts when it cannot reach a display; say what to do instead. Qt's own -platform option and
// QT_QPA_PLATFORM choose another platform, which needs none.
bool display_reachable(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return true;
    return false;
#else
    (void)argc;
    (void)argv;
    return true;
#endif
}

}  // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version and a malformed line are answered before any window or display is needed.
    TesviraOptions options;
    try {
        options = TesviraOptions::parse(arguments);
    } catch (const TesviraOptionsExit &exit) {
        std::fputs(exit.standard_output.toLocal8Bit().constData(), stdout);
        std::fputs(exit.standard_error.toLocal8Bit().constData(), stderr);
        return exit.status;
    }
    if (!display_reachable(argc, argv)) {
        std::fputs(
            "tesvira-qt: no display found. The window needs one (DISPLAY or WAYLAND_DISPLAY);\n"
            "without a display, export with the headless command: tesvira --help\n",
            stderr);
        return 1;
    }

    // The settings folder is made before anything else so that the window can load and save there.
    TesviraConfigs::config_dir();

    QApplication app(argc, argv);
    TesviraWindow window(options);
    // Ctrl-C or a TERM closes the window the orderly way: a run is cancelled, its programs ended and
    // its temporary folder removed, and the settings are saved.
    StopSignals signals_watch;
    QObject::connect(&signals_watch, &StopSignals::stop_requested, &window, [&window, &app] {
        window.close();
        app.quit();
    });
    window.show();
    // Only now: a slow or absent update server must never delay the window.
    window.updater->retrieve_latest_version();
    app.exec();
    return signals_watch.received() ? 128 + signals_watch.received() : 0;
}
