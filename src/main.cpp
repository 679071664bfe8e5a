/*
 * Shows the one window and runs the event loop.
 */
#include "handler/gui.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TesviraWindow window;
    window.show();
    app.exec();
    return 0;
}
