#pragma once
// Makes the fit frame of a large picture on a pool thread: from the shared thumbnail cache when the
// file has a usable thumbnail there, else by decoding and scaling the picture. Everything it reads
// is copied on the user-interface thread when it is made. A thumbnail read from disk is kept in the
// system cache's memo, so that the next layout finds it in memory.
#include "basic_lib/win_types.h"
#include "image/wic_image_loader.h"
#include "imaging/wic.h"
#include "view_render/async_task.h"
#include "view_render/thumbnail_memo.h"

#include <QImage>
#include <QString>

#include <memory>

struct PreRenderContext;

// Sent to the pre-render's window with the finished task (wParam) on the user-interface thread.
constexpr UINT WM_FIT_VIEW_READY = WM_APP + 0x1FA;

class CAsyncCreateFitView : public CAsyncTask {
 public:
  // skip_extract: a second attempt, after a thumbnail too small for the fit size (or none) was
  // shown; it asks for a thumbnail of exactly the fit size, else decodes. The first attempt takes
  // the largest thumbnail (kept, cached, else extracted); when only a smaller cached one exists,
  // that comes back first as a placeholder.
  CAsyncCreateFitView(const PreRenderContext& context, HWND target, UINT width, UINT height, bool skip_extract);

  void Run() override;
  void OnComplete() override;

  // Ownership of the bitmap moves to the caller (null when nothing could be made).
  QImage TakeResult() { return std::move(result_); }
  // The result came from a thumbnail smaller than the fit size: a sharper one should follow.
  bool NeedsRefinement() const { return needs_refinement_; }
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }

  // Whether a file of this format may take its fit frame from the thumbnail cache.
  static bool HasThumbnails(const QString& path);

 private:
  // A thumbnail belongs to the picture we hold only while the file is the one that was opened.
  bool FileUnchanged() const;
  bool FromThumbnail(const QImage& thumbnail);
  // The largest thumbnail, or a smaller cached one flagged low quality; null when none can be had.
  CWICImageLoader::Thumbnail LargestThumbnail() const;

  WICImageLoaderPtr loader_;
  QString path_;
  CThumbnailMemo::FileStamp opened_;
  std::shared_ptr<CThumbnailMemo> memo_;
  HWND target_;
  UINT width_;
  UINT height_;
  bool skip_extract_;
  bool rotated_;
  UINT transform_;
  imaging::ColorContextPtr color_context_;
  CWICImageLoader::RenderOptions options_;
  QImage result_;
  bool needs_refinement_ = false;
};
