// How the web view paints the page. WebKit composites the page's layers with OpenGL every frame.
// On a machine without a GPU (a virtual machine, a remote or virtual display) that OpenGL is
// Mesa's software rasteriser, and compositing a full window on it takes several cores and two to
// three times the frame a direct paint of the changed area takes: there the host paints directly.
#pragma once

#include <filesystem>
#include <functional>

namespace varnolt {

// Reads an environment variable: its value, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// Where the kernel lists the GPUs' render nodes.
inline constexpr const char* kRenderNodeFolder = "/dev/dri";

// True when the page should be painted without compositing: `render_nodes` holds no DRM render
// node (renderD*), so any OpenGL here is software, and the user has not chosen WebKit's mode
// through its own variables (WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_FORCE_COMPOSITING_MODE).
bool paint_without_compositing(const std::filesystem::path& render_nodes, const EnvLookup& env);

}  // namespace varnolt
