#pragma once
// Named mutexes shared between processes of this user: lock files in the per-user runtime folder.
// A mutex "exists" while any process holds a handle to it (a shared flock on the file); owning it
// is an exclusive flock on a second file of the same name. Names are sanitised into file names.
#include <QString>

#include <memory>

class CNamedMutex {
 public:
  // CreateMutexW: opens or creates. initial_owner takes ownership at once (waiting without limit).
  // already_existed (optional) tells whether another handle existed before this one. An empty
  // name makes a mutex private to this handle. Null when the runtime folder is unusable.
  static std::unique_ptr<CNamedMutex> Create(const QString& name, bool initial_owner = false,
                                             bool* already_existed = nullptr);
  // The mutex probe: true while any process holds a handle with this name.
  static bool Exists(const QString& name);

  ~CNamedMutex();  // releases ownership (if held) and the handle
  CNamedMutex(const CNamedMutex&) = delete;
  CNamedMutex& operator=(const CNamedMutex&) = delete;

  // WaitForSingleObject: timeout_ms < 0 waits without limit, 0 only tries. true when owned.
  // Ownership belongs to the handle (two handles of one name exclude each other, also in one
  // process) and nests: a handle that owns it may wait again and then releases as often. A
  // mutex whose owning process ended is free again.
  bool Wait(int timeout_ms);
  void Release();

 private:
  CNamedMutex() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
