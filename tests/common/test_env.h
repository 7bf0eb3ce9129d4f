#pragma once
// Helpers shared by every test program.
#include <QString>

namespace test_env {

// Folder of a fresh per-process home (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR point
// into it), made by the test main before any test runs.
QString HomeDir();

// The real-world pictures beside the repository (read-only).
QString TestData(const QString& relative);

// The assembled program folder (the viewer, lang/, resources/).
QString BinDir();

}  // namespace test_env
