/* Asks a top-level window to close, the way a window manager's close button does: a
 * WM_DELETE_WINDOW message. Usage: close_window [--wait-only] TITLE. Waits up to 60 s for a mapped
 * window with that title; exits 0 once the message is sent (with --wait-only: once the window is
 * there, leaving it open), 1 when no such window appears. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static Window find_window(Display *display, Window parent, const char *title)
{
    Window root_return, parent_return, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char *name = NULL;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && XFetchName(display, children[i], &name) && name) {
            if (strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = find_window(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

int main(int argc, char **argv)
{
    const int wait_only = argc == 3 && strcmp(argv[1], "--wait-only") == 0;
    if (argc != 2 && !wait_only) {
        fprintf(stderr, "usage: close_window [--wait-only] TITLE\n");
        return 2;
    }
    const char *title = argv[argc - 1];
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "close_window: no display\n");
        return 2;
    }
    Window window = 0;
    for (int tries = 0; tries < 600 && !window; ++tries) {
        window = find_window(display, DefaultRootWindow(display), title);
        if (!window)
            usleep(100000);
    }
    if (!window) {
        fprintf(stderr, "close_window: no window titled \"%s\"\n", title);
        XCloseDisplay(display);
        return 1;
    }
    if (wait_only) {
        XCloseDisplay(display);
        return 0;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
