#pragma once
// The association companion module "Assoc.so" of the program folder. Each call loads it by full
// path, looks the entry point up by name, calls it once and releases the module again, so that an
// updated module is picked up and nothing stays mapped. A missing module or entry point skips the
// call. Callable from any thread.
#include <QString>

#include <cstdint>

class CAssocModule {
 public:
  static constexpr const char* kFileName = "Assoc.so";
  // The registry root "UnInstall" is always given (the current user's).
  static constexpr std::int32_t kCurrentUserRoot = static_cast<std::int32_t>(0x80000001u);

  // Program folder + kFileName, or the folder set for tests.
  static QString Path();
  // An empty folder goes back to the program folder.
  static void SetFolderForTesting(const QString& folder);

  // false when the call was skipped.
  static bool SetDefaultImageViewer();
  static bool UnInstall();
  static bool SetAssociation(const QString& choices);
  // The module's answer; 1 (in place) when it cannot be asked, so that no prompt follows.
  static int IsAssociationOK();
};
