#pragma once
// The last few thumbnails the system cache extracted, kept in memory as well. Reading one back from
// the shared cache means decoding a PNG of up to 1024 x 1024 pixels, which alone costs more than
// the whole warm fit frame may; the neighbours just extracted are the ones asked for next.
//
// Any thread: extractions add from the pool, lookups read on the user-interface thread.
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstddef>
#include <deque>
#include <mutex>

class CThumbnailMemo {
 public:
  // What a file looked like: a thumbnail made from it counts only while it still looks the same.
  struct FileStamp {
    qint64 modified_ms = -1;
    qint64 size = -1;
    bool operator==(const FileStamp&) const = default;
  };
  // Of the file now; modified_ms stays -1 when it does not exist.
  static FileStamp StampOf(const QString& path);

  // The thumbnail as Put keeps it: an opaque one without its alpha channel. Put does this itself;
  // a thread that makes a thumbnail for the user-interface thread to put calls it beforehand.
  static QImage WithoutNeedlessAlpha(const QImage& image);

  explicit CThumbnailMemo(size_t capacity = 4);

  // stamp: taken before the thumbnail was made, so a change during the extraction shows later.
  void Put(const QString& path, const FileStamp& stamp, const QImage& thumbnail);
  // Null when none is kept or the file changed since.
  QImage Get(const QString& path) const;
  size_t Count() const;

 private:
  struct Entry {
    QString path;
    FileStamp stamp;
    QImage thumbnail;
  };

  mutable std::mutex lock_;
  // Most recent first.
  std::deque<Entry> entries_;
  const size_t capacity_;
};
