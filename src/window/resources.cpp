#include "window/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the registration function itself, which only works at file scope.
static void init_tesvira_resources() { Q_INIT_RESOURCE(tesvira_resources); }

void register_window_resources()
{
    static const bool registered = [] {
        init_tesvira_resources();
        return true;
    }();
    (void)registered;
}
