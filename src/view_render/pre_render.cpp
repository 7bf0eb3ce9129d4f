/*
 * Builds what a pre-render starts from: a snapshot of the current-image holder, the two cache
 * singletons and the configuration, then the pre-render type that this snapshot calls for.
 */
#include "view_render/pre_render.h"

#include "app/app_config.h"
#include "image/current_image.h"
#include "view_render/neighbour_cache.h"
#include "view_render/pre_render_animation.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/system_cache.h"

PreRenderContext PreRenderContext::FromCurrentImage() {
  CCurrentImage& holder = CCurrentImage::Instance();
  PreRenderContext context;
  context.loader = holder.GetLoader();
  context.path = holder.GetPath();
  context.queue = &holder.GetTaskQueue();
  context.system_cache = &CSystemCache::Instance();
  context.neighbours = &CNeighbourCache::Instance();
  context.rotated = holder.HasPreview();
  context.options = CWICImageLoader::RenderOptions::FromConfig();
  context.hardware_zoom = CAppConfig::Instance().hardware_zoom != 0;
  return context;
}

PreRenderPtr MakePreRender(IPreRenderOwner& owner, const PreRenderContext& context) {
  // A null loader counts as not animated, so it falls through to the key-frame pre-render.
  if (context.loader && context.loader->IsAnimated()) return std::make_unique<CPreRenderAnimation>(owner, context);
  return std::make_unique<CPreRenderKeyFrame>(owner, context);
}
