// The application configuration: identity, the window "main", the icon files, the permissions
// and the embedded front end. Built once at start-up and read-only afterwards.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "app/frontend.hpp"

namespace varnolt {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // inside the embedded front end
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool native_drag_drop = false;
};

struct AppContext {
  AppIdentity identity;
  WindowConfig main_window;
  std::array<std::string_view, 4> icon_files{};
  std::span<const std::string_view> allowed_facility_keys;
  const FrontendTable* frontend = nullptr;
  std::span<const unsigned char> icon_png;
};

// The program's configuration over the given front-end table and icon. Cannot fail.
AppContext generate_app_context(const FrontendTable& frontend, std::span<const unsigned char> icon_png);

// The origin of the program's own page, and the URL the window "main" loads.
std::string_view app_origin();
std::string_view main_page_url();

// Whether a URI is a page of the program's own origin (scheme app, host localhost, no port).
bool is_own_page_uri(std::string_view uri);

}  // namespace varnolt
