#pragma once
// Handing things to the desktop: the wallpaper. The desktop portal is asked first because it
// works under every desktop that ships one; the desktops' own tools are the fallback.
#include <QString>

#include <functional>

namespace shell {

// Which step set the wallpaper.
enum class WallpaperMethod { None, Portal, Gsettings, Xfconf, Plasma };

// Receives one line for each step that failed (the caller writes it to its log).
using StepLog = std::function<void(const QString& line)>;

// Sets the picture at image_path (an existing file) as the desktop wallpaper, scaled with its
// aspect kept. Tries the portal's SetWallpaperURI, then gsettings (GNOME, Cinnamon or MATE keys,
// chosen by XDG_CURRENT_DESKTOP), xfconf-query and plasma-apply-wallpaperimage, each found on
// PATH; the desktop's own tool goes first when XDG_CURRENT_DESKTOP names it. Blocks until the
// step that worked has finished (each tool gets a bounded time).
WallpaperMethod SetWallpaper(const QString& image_path, const StepLog& log = {});

// The portal may show its own dialog or reach the real desktop; tests turn it off.
void SetWallpaperPortalEnabled(bool enabled);

}  // namespace shell
