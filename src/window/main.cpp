#include "engine/configs.h"
#include "window/gui.h"
#include "window/updater.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The settings folder is made before anything else so that the window can load and save there.
    TesviraConfigs::config_dir();

    QApplication app(argc, argv);
    TesviraWindow window;
    window.show();
    // Only now: a slow or absent update server must never delay the window.
    window.updater->retrieve_latest_version();
    app.exec();
    return 0;
}
