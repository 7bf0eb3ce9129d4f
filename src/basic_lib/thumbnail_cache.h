#pragma once
// The shared desktop thumbnail cache (freedesktop layout: $XDG_CACHE_HOME/thumbnails/<size>/
// <md5 of the file URI>.png, checked against the Thumb::URI and Thumb::MTime text chunks), standing
// where the shell's thumbnail cache stood. Thumbnails we make land there too, so file managers
// share them. Making a thumbnail is the caller's business (a producer), since decoding lives above
// this layer.
#include "basic_lib/win_types.h"

#include <QImage>
#include <QString>

#include <functional>

// Request flags, with the values of the shell's thumbnail-cache options.
constexpr UINT WTS_EXTRACT = 0x0;
constexpr UINT WTS_INCACHEONLY = 0x1;
constexpr UINT WTS_FASTEXTRACT = 0x2;
constexpr UINT WTS_SCALETOREQUESTEDSIZE = 0x40;

class CThumbnailCache {
 public:
  // Makes a thumbnail of path whose larger side is at most max_side (never enlarged); a null
  // image when the file cannot be decoded.
  using Producer = std::function<QImage(const QString& path, UINT max_side)>;

  // The largest thumbnail kept ("xx-large").
  static constexpr UINT kLargestSize = 1024;

  explicit CThumbnailCache(Producer producer = {});

  // A thumbnail of path for a request of size pixels. WTS_INCACHEONLY only reads the cache;
  // WTS_FASTEXTRACT reads it too, taking an entry of any size (a smaller one as well); otherwise a
  // missing or stale entry is made with the producer and stored. With
  // WTS_SCALETOREQUESTEDSIZE a larger stored thumbnail is scaled down to fit size.
  // S_OK and *out set, or a failure with *out null.
  HRESULT GetThumbnail(const QString& path, UINT size, UINT flags, QImage* out) const;

  // $XDG_CACHE_HOME (default ~/.cache) + "/thumbnails/".
  static QString Folder();
  // The "file://" URI of the absolute path, percent-encoded.
  static QString FileUri(const QString& path);
  // Where the thumbnail of path for a request of size pixels is kept.
  static QString EntryPath(const QString& path, UINT size);
  // The size class a request falls into: 128, 256, 512 or 1024.
  static UINT BucketFor(UINT size);

  // Called with the entry's path whenever an entry is decoded from disk, on the reading thread
  // (null: none). Lets tests see which thread pays for a read.
  using ReadObserver = void (*)(const QString& entry);
  static void SetReadObserverForTesting(ReadObserver observer);

 private:
  QImage Lookup(const QString& path, UINT size) const;
  bool Store(const QString& path, UINT bucket, const QImage& thumbnail) const;

  Producer producer_;
};
