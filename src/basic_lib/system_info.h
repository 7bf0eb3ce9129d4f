#pragma once
// Facts about the system the program runs on.
#include "basic_lib/win_types.h"

#include <QString>

namespace system_info {

// Both version checks are true on Linux: the program takes the modern paths.
bool IsWindows8OrLater();
bool IsWindows10OrLater();
// The major system version in the Windows numbering (the low byte of GetVersion): 10, as the
// version checks above say. Code that keeps a path for systems before 6 keys on this.
int MajorVersion();
// Tests pin the version with this; 0 restores the real one.
void SetMajorVersionForTesting(int major);

// The system default locale as a BCP-47 name with a hyphen ("zh-CN", "en-US", "pt").
QString DefaultLocaleName();
// Tests pin the locale with this; an empty name restores the system's.
void SetLocaleNameForTesting(const QString& name);
// A POSIX locale ("zh_CN.UTF-8", "sr_RS@latin", "C") as a BCP-47 name ("zh-CN", "sr-RS", "en-US").
QString LocaleNameFromPosix(const QString& posix);

// The desktop work area of the primary screen (the screen minus panels), in screen coordinates;
// right and bottom are exclusive. 0,0,1920,1040 when there is no screen to ask.
RECT WorkArea();
void SetWorkAreaForTesting(const RECT* area);  // null restores the real one

// The program version, four parts, e.g. "0.1.0.0".
QString FileVersion();

}  // namespace system_info
