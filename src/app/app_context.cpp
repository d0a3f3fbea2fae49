/*
 * Fills the program's configuration record from fixed values, and decides which URIs count as its
 * own pages. The record keeps a pointer to the front-end table and a view of the icon bytes, so
 * both must outlive it. The origin test builds on app_origin, while main_page_url spells the same
 * origin out again, so the two must change together.
 */
#include "app/app_context.hpp"

#include "app/commands.hpp"
#include "app/permissions.hpp"

namespace varnolt {

AppContext generate_app_context(const FrontendTable& frontend, std::span<const unsigned char> icon_png) {
  AppContext ctx;
  ctx.identity = {
      .product_name = "Varnolt IDE",
      .version = kAppVersion,
      .identifier = "com.tavrendel.ide",
      .description = "IDE léger multi-agents",
      .package_name = "ide-app",
      .authors = "tavrendel",
  };
  ctx.main_window = {
      .label = "main",
      .page = "index.html",
      .title = "Varnolt IDE",
      .width = 1280,
      .height = 800,
      .min_width = 800,
      .min_height = 560,
      .native_drag_drop = false,
  };
  ctx.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  ctx.allowed_facility_keys = allowed_facility_keys();
  ctx.frontend = &frontend;
  ctx.icon_png = icon_png;
  return ctx;
}

std::string_view app_origin() { return "app://localhost"; }

}  // namespace varnolt

namespace varnolt {
std::string_view main_page_url() { return "app://localhost/index.html"; }

bool is_own_page_uri(std::string_view uri) {
  const std::string_view origin = app_origin();
  if (!uri.starts_with(origin)) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}
}  // namespace varnolt
