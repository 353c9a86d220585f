// A tiny X client for the VNC tests: a window of one colour at a given place that
// takes the keyboard focus and writes each key and pointer event it receives as a
// line to standard output ("key <keysym> down", "button <n> up <x> <y>",
// "motion <x> <y>", desktop coordinates). With a fifth argument "animate" it changes
// its colour about a hundred times a second instead (a desktop that always changes).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) return 2;
    const bool animate = argc == 6;
    int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    unsigned size = static_cast<unsigned>(std::atoi(argv[3]));
    unsigned long rgb = std::strtoul(argv[4], nullptr, 10);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = rgb;
    attrs.override_redirect = True;
    attrs.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, size, size, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(d, w);
    if (animate) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (unsigned long step = 0;; ++step) {
            XSetWindowBackground(d, w, (rgb + step * 0x010307) & 0xFFFFFF);
            XClearWindow(d, w);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapNotify:
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                XClearWindow(d, w);
                XSync(d, False);
                std::printf("ready\n");
                break;
            case KeyPress:
            case KeyRelease:
                std::printf("key %lu %s\n", XLookupKeysym(&e.xkey, 0), e.type == KeyPress ? "down" : "up");
                break;
            case ButtonPress:
            case ButtonRelease:
                std::printf("button %u %s %d %d\n", e.xbutton.button, e.type == ButtonPress ? "down" : "up",
                            e.xbutton.x_root, e.xbutton.y_root);
                break;
            case MotionNotify: std::printf("motion %d %d\n", e.xmotion.x_root, e.xmotion.y_root); break;
            default: break;
        }
        std::fflush(stdout);
    }
}
