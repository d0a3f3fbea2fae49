// The user's settings: every provider's stored option values and the mission-control settings,
// held in AppState::settings and persisted in settings.json of the configuration folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "ipc/json_reader.hpp"
#include "sys/locked.hpp"

namespace varnolt {

// Option key -> any JSON value, stored unchanged.
using ProviderSettings = Json;  // always a JSON object

// The mission-control settings. A setting is a member here with its default and a row of the
// table in settings.cpp; the page starts from the same defaults (the command contract's
// mc_defaults holds them for both).
struct McSettings {
  std::string auto_level = "allowlist";
  std::map<std::string, std::string> project_overrides;
  bool kill_switch = false;
  bool auto_deny_hard = false;
  std::uint64_t quiescence_ms = 800;
  bool notify_os = true;
  bool notify_sound = false;
  bool notify_badge = true;
  std::string hotkey = "ctrl+m";

  // The level text of one project: its override when there is one (even empty), else auto_level.
  std::string effective_level(const std::string& project) const;
  bool operator==(const McSettings&) const = default;
};

struct AppSettings {
  std::uint32_t schema_version = 1;
  std::map<std::string, ProviderSettings> providers;
  McSettings mc;
  bool operator==(const AppSettings&) const = default;
};

void to_json(Json& out, const McSettings& mc);
void to_json(Json& out, const AppSettings& settings);

template <>
struct JsonReader<McSettings> {
  static Result<McSettings> read(const Json& value);
};
template <>
struct JsonReader<AppSettings> {
  static Result<AppSettings> read(const Json& value);
};

std::filesystem::path settings_file(const std::filesystem::path& config_dir);

// Reads settings.json; the defaults when it is absent, unreadable or invalid in any way. Writes
// nothing.
AppSettings load_settings(const std::filesystem::path& config_dir);

// Writes settings.json atomically (folders created; an invalid file found there is kept aside
// first); the error is the system's text, and a failed write leaves the old file as it was.
Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings);

// Command bodies. get_settings copies the record under its lock; save_settings writes the file
// first, without the lock, and replaces the record only when the write succeeded.
AppSettings get_settings(const Locked<AppSettings>& settings);
Status save_settings(const std::filesystem::path& config_dir, Locked<AppSettings>& settings, AppSettings record);

}  // namespace varnolt
