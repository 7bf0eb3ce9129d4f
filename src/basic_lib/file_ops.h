#pragma once
// File steps for writing safely: clearing a read-only mode, the one way every whole-file write of
// the program replaces a file, a lock that serialises the writers of a shared file, and a small
// in-place update that reaches the disk.
#include <QByteArray>
#include <QString>

#include <functional>

namespace file_ops {

// Gives the owner write permission when the file exists without it. True when the file is now
// writable by mode or does not exist.
bool MakeWritable(const QString& path);

// A new version of a file, written to a temporary beside it and renamed over it once complete and
// on disk. The temporary gets an unguessable name and is created exclusively (O_CREAT | O_EXCL),
// so a file or link planted in the folder is never opened, followed or changed. It takes the
// target's permissions (and owner, where allowed) when the target exists. Until Commit() the
// target is untouched; a failure at any step (a full disk included) leaves the old file as it was
// and removes the temporary, as does destroying an uncommitted object.
//
// A symbolic link at the target is followed: the file it names is replaced and the link stays.
class CReplaceFile {
 public:
  explicit CReplaceFile(const QString& target);
  ~CReplaceFile();
  CReplaceFile(const CReplaceFile&) = delete;
  CReplaceFile& operator=(const CReplaceFile&) = delete;

  // False when no temporary could be made (missing or read-only folder, the target is a folder).
  bool IsOpen() const { return fd_ >= 0; }
  // The temporary, open for reading and writing. Writers that need a descriptor of their own dup() it.
  int Descriptor() const { return fd_; }
  // The temporary's path; it keeps the target's extension. Writers that can only take a name may
  // replace the file at this path (never a link): Commit() moves whatever regular file is there.
  const QString& TempPath() const { return temp_; }
  // The file that is replaced (the link's target for a link).
  const QString& Target() const { return target_; }

  // Appends bytes to the temporary; false (and the write is abandoned) when they do not all fit.
  bool Write(const QByteArray& bytes);
  // Flushes the temporary, renames it over the target and flushes the folder. False when any step
  // failed; the target then is as it was.
  bool Commit();
  // The same for a file that must not replace anything: false, and nothing changed, when the
  // target exists (also when it appeared during the write). Needs a folder that allows hard links.
  bool CommitNew();
  // Drops the temporary; the target stays as it was.
  void Discard();

 private:
  bool Finish(bool keep_existing);

  QString target_;
  QString temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// The whole file replaced by bytes through CReplaceFile.
bool ReplaceContents(const QString& target, const QByteArray& bytes);

// An exclusive flock on "<file>.lock" beside a file, held for the object's life, so that the
// read-modify-write of a file shared by several processes never loses another writer's change.
// The lock file is kept: removing it would let two writers lock two different files.
class CFileLock {
 public:
  explicit CFileLock(const QString& file);
  ~CFileLock();
  CFileLock(const CFileLock&) = delete;
  CFileLock& operator=(const CFileLock&) = delete;
  bool IsLocked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The file a write of path replaces: path itself, or for a symbolic link the file it names.
QString ResolvedTarget(const QString& path);

// Writes bytes at offset of an existing file without truncating it, and flushes them to disk.
bool WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes);

// Tests choose the temporary names: the hook is asked for the path of each attempt (attempt counts
// from 0) and may return an empty string for the usual random name. An empty hook restores it.
using TempNameHook = std::function<QString(const QString& target, int attempt)>;
void SetTempNameHookForTesting(TempNameHook hook);

}  // namespace file_ops
