#pragma once
// The conversion companion module "graph/Render.so" of the program folder. It is loaded on the
// first conversion and then stays loaded. A missing module or entry point makes a conversion do
// nothing. For the user-interface thread.
#include <QString>

class CRenderModule {
 public:
  static constexpr const char* kFileName = "graph/Render.so";

  // Program folder + kFileName, or the folder set for tests.
  static QString Path();
  // An empty folder goes back to the program folder. A module loaded before stays loaded.
  static void SetFolderForTesting(const QString& folder);

  // Converts source into a new file target (its format by extension). orientation is the current
  // picture's orientation, -1 when unknown. False when the module could not be called or
  // reported a failure.
  static bool ConvertImg(const QString& source, const QString& target, int quality, int orientation);
};
