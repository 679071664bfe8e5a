#pragma once
// The window's compiled-in images sit in a static library, so nothing registers them on its own:
// the window and the progress dialog register them before building their layouts, whose icons,
// pixmaps and style sheets name them. Only the first call does anything.

void register_window_resources();
