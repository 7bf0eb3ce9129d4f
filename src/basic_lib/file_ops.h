#pragma once
// File steps for writing pictures safely: clearing a read-only mode, a temporary file beside the
// target that replaces it only once complete, and a small in-place update that reaches the disk.
#include <QByteArray>
#include <QString>

namespace file_ops {

// Gives the owner write permission when the file exists without it. True when the file is now
// writable by mode or does not exist.
bool MakeWritable(const QString& path);

// Creates a new empty file in target's folder with a name no one else uses; its mode is the
// target's (owner-writable) when the target exists, else what a new file gets. Empty on failure
// (for example a missing or read-only folder).
QString CreateTempSibling(const QString& target);

// Flushes temp to disk and renames it over target in one step. temp is removed when this fails.
bool CommitReplace(const QString& temp, const QString& target);

// Writes bytes at offset of an existing file without truncating it, and flushes them to disk.
bool WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes);

}  // namespace file_ops
