#pragma once
// The companion library "cmnwrap.so": usage events and the quick-index flag. The library belongs to
// another program and is optional; without it every call does nothing and answers 0.
//
// Module interface: the export "CreatePLibWrapper" (no arguments) returns an IPLibWrapper, which is
// initialised with (0, "vistra", 0) and released by Release(); the export "SendStatUrl" takes two
// zero-terminated UTF-16 strings (category, event) and returns non-zero on success.
#include <QString>

#include <memory>
#include <mutex>

class QLibrary;

class IPLibWrapper {
 public:
  virtual void Init(int reserved, const char16_t* product, int flags) = 0;
  virtual int GetQuickIndex() = 0;
  virtual int SetQuickIndex(int enabled) = 0;
  virtual void Release() = 0;

 protected:
  ~IPLibWrapper() = default;
};

class CPLibWrapper {
 public:
  static constexpr const char* kModuleName = "cmnwrap.so";

  // Made on first use; released at exit.
  static CPLibWrapper& Instance();
  static void DestroyInstance();

  // Loads program_folder + kModuleName when it exists.
  explicit CPLibWrapper(const QString& program_folder);
  ~CPLibWrapper();
  CPLibWrapper(const CPLibWrapper&) = delete;
  CPLibWrapper& operator=(const CPLibWrapper&) = delete;

  bool IsLoaded() const { return wrapper_ != nullptr; }
  int GetQuickIndex();
  int SetQuickIndex(int enabled);

  // Reports a usage event through "SendStatUrl" of the library, found in the program folder, else
  // in its parent folder. Skipped (false) when either text is empty or no library can be loaded.
  static bool SendStatUrl(const QString& category, const QString& event);
  // The same with the folder to look in first (tests).
  static bool SendStatUrl(const QString& category, const QString& event, const QString& program_folder);

 private:
  std::unique_ptr<QLibrary> library_;
  IPLibWrapper* wrapper_ = nullptr;
};

// Starts the tray program (program folder + "VistraTray") with arguments + " --from=main" unless
// a tray program is running already (its mutexes exist). true when it was started.
bool LaunchTray(const QString& arguments);
// The same with the folder the tray program is looked for in (tests).
bool LaunchTray(const QString& arguments, const QString& program_folder);
