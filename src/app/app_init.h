#pragma once
// The first steps of the process, before any window: open the log, load the configuration, look
// up the application name and make the per-user folders. main() calls RunStaticInit() first.
#include <QString>

namespace app_init {

void RunStaticInit();

// The "NAME" text of section "app" of the language file, read by RunStaticInit().
QString ApplicationName();

// Creates the per-user data folder, its "temp/" and "temp/crash/" when "temp/crash/" is missing.
// true when the crash folder exists afterwards.
bool EnsureUserFolders();

}  // namespace app_init
