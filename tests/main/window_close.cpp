/*
 * Opens its own connection to the X display for each request, walks the window tree down from the
 * root, collects the windows that match a process id or a title, and, if asked to, sends each of
 * them a close message. Counting, closing and looking for boxes are the same visit with different
 * switches, and each answers the number of windows collected. The walk is finished before the
 * first message goes out.
 */
#include "window_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Found {
    std::vector<Window> windows;
};

// A window's property as its bytes (format: 8, 16 or 32); empty when the
// window has none.
std::string Property(Display* display, Window window, Atom name, Atom type, int* format)
{
    Atom got = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, window, name, 0, 256, False, type, &got, format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const size_t item = *format == 32 ? sizeof(long) : size_t(*format / 8);
        // count is in items, not bytes: one 32-bit item where long has 8 bytes is copied as 8
        // bytes.
        bytes.assign(reinterpret_cast<const char*>(data), count * item);
        XFree(data);
    }
    return bytes;
}

bool OwnedBy(Display* display, Window window, Atom pid_atom, pid_t pid)
{
    int format = 0;
    const std::string bytes = Property(display, window, pid_atom, XA_CARDINAL, &format);
    long owner = 0;
    // One CARDINAL arrives as exactly one long; a missing property gives no bytes and so counts as
    // not owned.
    if (format != 32 || bytes.size() != sizeof owner) return false;
    std::memcpy(&owner, bytes.data(), sizeof owner);
    return pid_t(owner) == pid;
}

// The title's bytes whatever their encoding (a box gives UTF-8).
bool Titled(Display* display, Window window, const std::string& title)
{
    int format = 0;
    // An empty title matches nothing, so with the default title of Count and Close the pid alone
    // decides. Property fills format before the last test reads it.
    return !title.empty() && Property(display, window, XA_WM_NAME, AnyPropertyType, &format) == title && format == 8;
}

// Boxes: titled and not the process's own; otherwise either.
void Walk(Display* display, Window window, Atom pid_atom, pid_t pid, const std::string& title, bool boxes, Found* found)
{
    const bool owned = OwnedBy(display, window, pid_atom, pid), titled = Titled(display, window, title);
    // The conditional binds more loosely than ||, so its last branch is the whole of "owned ||
    // titled".
    if (boxes ? titled && !owned : owned || titled) found->windows.push_back(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that has gone fails here: its branch ends, but a match already pushed stays in the
    // count.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) Walk(display, children[i], pid_atom, pid, title, boxes, found);
    if (children != nullptr) XFree(children);
}

// A window may go while it is looked at: its errors are not the test's.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

int Visit(pid_t pid, const std::string& title, bool close, bool boxes = false)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    // Xlib's default handler ends the process on an error. The handler is process-wide, so the
    // previous one is put back at the end.
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    Found found;
    Walk(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False), pid, title, boxes, &found);
    if (close) {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (const Window window : found.windows) {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(remove);
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the server delivers the event to the client that created
            // the window.
            XSendEvent(display, window, False, NoEventMask, &event);
        }
    }
    // Requests are buffered and their errors come later; syncing here sends them and collects
    // those errors while IgnoreErrors is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return int(found.windows.size());
}

}  // namespace

namespace window_close {

int Count(pid_t pid, const std::string& title) { return Visit(pid, title, false); }
int Close(pid_t pid, const std::string& title) { return Visit(pid, title, true); }
int Boxes(const std::string& title, pid_t pid) { return Visit(pid, title, false, true); }

}  // namespace window_close
