#pragma once
// Fixtures of the toolbar tests: the real program folder (drawn skin pictures, language files) or
// an empty one, the language chosen per test, and a stand-in main window that records the
// commands posted to it.
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace toolbar_test {

struct Posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  friend bool operator==(const Posted&, const Posted&) = default;
};

// A message-only window standing for the main window.
class CMainWindowStandIn {
 public:
  CMainWindowStandIn() {
    handle_ = CreateMessageWindow(QStringLiteral("toolbar_test_main"), QString(), [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      messages.push_back(Posted{m, w, l});
      return answer;
    });
  }
  ~CMainWindowStandIn() { DestroyWindow(handle_); }
  HWND Handle() const { return handle_; }
  // Delivers what was posted so far, and runs deferred deletes as the event loop would.
  void Deliver() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::vector<WPARAM> Commands() const {
    std::vector<WPARAM> ids;
    for (const Posted& p : messages)
      if (p.message == WM_COMMAND) ids.push_back(p.wparam);
    return ids;
  }

  std::vector<Posted> messages;
  LRESULT answer = 0;

 private:
  HWND handle_ = 0;
};

// The assembled program folder with its drawn pictures and language files, in a language.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void UseProgramFolder(const QString& language = QStringLiteral("en.ini")) {
    paths::SetProgramFolderForTesting(test_env::BinDir() + QStringLiteral("/"));
    SetCurrentLanguageFile(language);
  }
  // A program folder without pictures or language files.
  void UseEmptyProgramFolder() {
    ASSERT_TRUE(empty_.isValid());
    paths::SetProgramFolderForTesting(empty_.path() + QStringLiteral("/"));
  }
  void SetUp() override { UseProgramFolder(); }
  void TearDown() override {
    paths::SetProgramFolderForTesting(QString());
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
  }

 private:
  QTemporaryDir empty_;
};

}  // namespace toolbar_test
