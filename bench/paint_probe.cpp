// Waits until one pixel of the X screen shows a colour, then prints when it did: how the start-up
// timing tells that a program has painted its first page, the same way for every program.
//
//     paint_probe X Y RRGGBB [TIMEOUT_S]
//
// Prints "painted <CLOCK_MONOTONIC seconds>" and exits 0 once the root window's pixel at (X, Y)
// has the colour; exits 1 after the timeout (default 30 s). Without a compositing manager the
// root window's contents are what the screen shows, so one 1x1 read of it is the pixel on screen.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Any X error (a read during a screen change, say) only means "not yet".
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s X Y RRGGBB [TIMEOUT_S]\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const unsigned long wanted = std::strtoul(argv[3], nullptr, 16);
  const double timeout = argc == 5 ? std::atof(argv[4]) : 30.0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "paint_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  const double deadline = monotonic_seconds() + timeout;
  const timespec pause{0, 2'000'000};  // 2 ms between reads: fine enough, and cheap
  while (monotonic_seconds() < deadline) {
    if (XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        image != nullptr) {
      const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
      XDestroyImage(image);
      if (pixel == wanted) {
        std::printf("painted %.6f\n", monotonic_seconds());
        std::fflush(stdout);
        XCloseDisplay(display);
        return 0;
      }
    }
    nanosleep(&pause, nullptr);
  }
  XCloseDisplay(display);
  return 1;
}
