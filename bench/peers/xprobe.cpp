// Starts one viewer on an X display and watches the screen the way a user would: the time from
// exec until the centre of its window shows a given colour, optionally the time from a key press
// until it shows a second colour, and the viewer's peak resident memory (VmHWM) sampled from /proc
// while it runs. The colour is read back from the X server (XGetImage on the root window), so what
// counts is what reached the screen, not what the program believes it painted.
//
//   bench_peer_probe --color RRGGBB [--next RRGGBB --key KEYSYM --pause MS] [--timeout MS]
//                    [--tolerance N] [--hold RRGGBB,RRGGBB,... --repeat MS] -- program args...
// Prints one line: first_ms=... next_ms=... held_ms=... peak_kb=... window=WxH (-1 for what never
// happened). --hold: after the next picture, the key is held as a keyboard repeats it (a press
// every --repeat ms) until the last of the listed colours shows; held_ms is the time per picture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void SleepMs(double ms) {
  timespec ts{time_t(ms / 1000), long((ms - double(time_t(ms / 1000)) * 1000) * 1e6)};
  nanosleep(&ts, nullptr);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

bool ParseRgb(const char* text, Rgb* out) {
  unsigned v = 0;
  if (std::strlen(text) != 6 || std::sscanf(text, "%06x", &v) != 1) return false;
  *out = {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
  return true;
}

long PeakKb(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kb;
}

// Without a window manager every top-level window is a child of the root; the viewer's is the
// largest one that is viewable (toolkits keep small or unmapped helper windows beside it).
bool FindViewerWindow(Display* dpy, Window* found, XWindowAttributes* found_attr) {
  Window root_ret = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &count)) return false;
  long best_area = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.c_class != InputOutput || a.width < 64 || a.height < 64) continue;
    const long area = long(a.width) * a.height;
    if (area > best_area) {
      best_area = area;
      *found = children[i];
      *found_attr = a;
    }
  }
  if (children) XFree(children);
  return best_area > 0;
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool ReadPixel(Display* dpy, int x, int y, Rgb* out) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long p = XGetPixel(image, 0, 0);
  const Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
  auto channel = [p](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return int(((p >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  *out = {channel(v->red_mask), channel(v->green_mask), channel(v->blue_mask)};
  XDestroyImage(image);
  return true;
}

int g_errors = 0;
int IgnoreErrors(Display*, XErrorEvent*) {
  ++g_errors;  // a window that vanished between the query and the read
  return 0;
}

struct Watch {
  Display* dpy;
  pid_t pid;
  long peak_kb = -1;
  int width = 0, height = 0;
  int cx = 0, cy = 0;
  Window window = 0;

  // Polls every millisecond until the window's centre is near `want`; the time it took, or -1.
  double WaitFor(const Rgb& want, int tolerance, double start, double timeout_ms) {
    while (NowMs() - start < timeout_ms) {
      const long kb = PeakKb(pid);
      if (kb > peak_kb) peak_kb = kb;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return -1;
      }
      XWindowAttributes a;
      Window w = 0;
      if (FindViewerWindow(dpy, &w, &a)) {
        window = w;
        width = a.width;
        height = a.height;
        Window child = 0;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &cx, &cy, &child);
        Rgb got;
        if (ReadPixel(dpy, cx, cy, &got) && Near(got, want, tolerance)) return NowMs() - start;
      }
      SleepMs(1);
    }
    return -1;
  }
};

void Usage() {
  std::fprintf(stderr,
               "usage: bench_peer_probe --color RRGGBB [--next RRGGBB --key KEYSYM --pause MS]"
               " [--timeout MS] [--tolerance N] [--hold RRGGBB,... --repeat MS] -- program args...\n");
}

}  // namespace

int main(int argc, char** argv) {
  Rgb first, next;
  bool has_next = false;
  std::string key = "Right";
  double pause_ms = 1000, timeout_ms = 10000, repeat_ms = 33;
  std::vector<Rgb> held;
  int tolerance = 24;
  int i = 1;
  bool has_first = false;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* v = argv[++i];
    if (a == "--color") {
      has_first = ParseRgb(v, &first);
    } else if (a == "--next") {
      has_next = ParseRgb(v, &next);
    } else if (a == "--key") {
      key = v;
    } else if (a == "--pause") {
      pause_ms = std::atof(v);
    } else if (a == "--timeout") {
      timeout_ms = std::atof(v);
    } else if (a == "--hold") {
      for (const char* p = v; *p;) {
        Rgb c;
        char part[7] = {};
        std::strncpy(part, p, 6);
        if (!ParseRgb(part, &c)) {
          Usage();
          return 2;
        }
        held.push_back(c);
        p += std::strlen(part);
        if (*p == ',') ++p;
      }
    } else if (a == "--repeat") {
      repeat_ms = std::atof(v);
    } else if (a == "--tolerance") {
      tolerance = std::atoi(v);
    } else {
      Usage();
      return 2;
    }
  }
  if (!has_first || i >= argc) {
    Usage();
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  // The previous viewer's window may take a moment to go.
  Window w0 = 0;
  XWindowAttributes a0;
  for (int t = 0; FindViewerWindow(dpy, &w0, &a0); ++t) {
    if (t == 400) {
      std::fprintf(stderr, "a window is already on the display\n");
      return 2;
    }
    SleepMs(5);
  }

  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[i], argv + i);
    _exit(127);
  }
  Watch watch{dpy, pid};
  const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(key.c_str()));
  const double first_ms = watch.WaitFor(first, tolerance, start, timeout_ms);
  double next_ms = -1;
  if (first_ms >= 0 && has_next && watch.pid > 0) {
    // Let the viewer settle (background work, prefetch) as a user would before pressing the key.
    const double settle = NowMs();
    while (NowMs() - settle < pause_ms) {
      const long kb = PeakKb(pid);
      if (kb > watch.peak_kb) watch.peak_kb = kb;
      SleepMs(5);
    }
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), watch.cx, watch.cy, CurrentTime);
    XSetInputFocus(dpy, watch.window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // Without a window manager the focus is all the viewer learns of being active; a toolkit that
    // delivers keys only to its active window must see the focus change before the key.
    SleepMs(50);
    const double press = NowMs();
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
    next_ms = watch.WaitFor(next, tolerance, press, timeout_ms);
  }
  double held_ms = -1;
  if (next_ms >= 0 && !held.empty() && watch.pid > 0) {
    // The pictures after the next one, in order; the screen may skip some but never goes back.
    const double start_hold = NowMs();
    double last_press = -1e9;
    std::size_t reached = 0;
    while (NowMs() - start_hold < timeout_ms && reached < held.size()) {
      const double now = NowMs();
      if (now - last_press >= repeat_ms) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
        last_press = now;
      }
      Rgb got;
      if (ReadPixel(dpy, watch.cx, watch.cy, &got)) {
        for (std::size_t k = reached; k < held.size(); ++k) {
          if (Near(got, held[k], tolerance)) reached = k + 1;
        }
      }
      const long kb = PeakKb(pid);
      if (kb > watch.peak_kb) watch.peak_kb = kb;
      SleepMs(1);
    }
    if (reached == held.size()) held_ms = (NowMs() - start_hold) / double(held.size());
  }
  if (watch.pid > 0) {
    const long kb = PeakKb(pid);
    if (kb > watch.peak_kb) watch.peak_kb = kb;
    kill(pid, SIGTERM);
    bool reaped = false;
    for (int t = 0; t < 200 && !reaped; ++t) {
      reaped = waitpid(pid, nullptr, WNOHANG) == pid;
      if (!reaped) SleepMs(5);
    }
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::printf("first_ms=%.1f next_ms=%.1f held_ms=%.1f peak_kb=%ld window=%dx%d\n", first_ms, next_ms, held_ms,
              watch.peak_kb, watch.width, watch.height);
  XCloseDisplay(dpy);
  return 0;
}
