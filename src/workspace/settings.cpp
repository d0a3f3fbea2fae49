/*
 * Converts the settings record to and from JSON, and loads and saves it as settings.json. Reading
 * is all or nothing: the first bad member fails the whole record, and load_settings then answers
 * with the defaults, whereas an absent member just keeps its own default. The mission-control part
 * is driven by one table that both directions walk, while provider options pass through unchanged.
 * A save goes to the file before it reaches the shared record.
 */
#include "workspace/settings.hpp"

#include <array>
#include <type_traits>
#include <variant>

#include "ipc/struct_reader.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {
namespace {

// One provider's options: any JSON values under option keys, kept as they are.
Result<ProviderSettings> read_provider_settings(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  // A repeated option key fails the read rather than leaving it open which value counts.
  if (auto unique = refuse_repeated_members(value); !unique) return fail(unique.error());
  return value;
}

Result<std::map<std::string, ProviderSettings>> read_providers(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  std::map<std::string, ProviderSettings> out;
  for (const auto& [provider, options] : value.get_ref<const Json::object_t&>()) {
    auto read = read_provider_settings(options);
    if (!read) return fail(read.error());
    // The parsed object can hold the same provider twice; emplace does not overwrite, so its false
    // result reveals the second one.
    if (!out.emplace(provider, std::move(*read)).second) return fail(duplicate_field(provider));
  }
  return out;
}

// One row per mission-control setting, in the file's order: its name in settings.json and its
// member, whose initialiser is the default. Writing and reading the record walk these rows.
using McMember = std::variant<std::string McSettings::*, std::map<std::string, std::string> McSettings::*,
                              bool McSettings::*, std::uint64_t McSettings::*>;
// The member's type must be one of the McMember alternatives, since the pointer selects the JSON
// conversion used for the row.
struct McSettingRow {
  std::string_view name;
  McMember member;
};
const std::array<McSettingRow, 9> kMcSettingRows = {{
    {"auto_level", &McSettings::auto_level},
    {"project_overrides", &McSettings::project_overrides},
    {"kill_switch", &McSettings::kill_switch},
    {"auto_deny_hard", &McSettings::auto_deny_hard},
    {"quiescence_ms", &McSettings::quiescence_ms},
    {"notify_os", &McSettings::notify_os},
    {"notify_sound", &McSettings::notify_sound},
    {"notify_badge", &McSettings::notify_badge},
    {"hotkey", &McSettings::hotkey},
}};

}  // namespace

std::string McSettings::effective_level(const std::string& project) const {
  auto it = project_overrides.find(project);
  return it != project_overrides.end() ? it->second : auto_level;
}

void to_json(Json& out, const McSettings& mc) {
  out = Json::object();
  // The visitor is instantiated for each member type, so a bool is written as a JSON boolean and
  // the override map as an object.
  for (const McSettingRow& row : kMcSettingRows)
    std::visit([&](auto member) { out[row.name] = mc.*member; }, row.member);
}

void to_json(Json& out, const AppSettings& settings) {
  out = Json::object();
  out["schema_version"] = settings.schema_version;
  // Set up front so that an empty provider map still writes an empty object instead of leaving the
  // member out.
  out["providers"] = Json::object();
  for (const auto& [provider, options] : settings.providers) out["providers"][provider] = options;
  out["mc"] = settings.mc;
}

// Every member in the table's order; the first bad one names the failure, an absent one keeps
// its default.
Result<McSettings> JsonReader<McSettings>::read(const Json& value) {
  // The names go in by table order, so index i below means the same setting in f and in the table.
  std::vector<std::string_view> names;
  names.reserve(kMcSettingRows.size());
  for (const McSettingRow& row : kMcSettingRows) names.push_back(row.name);
  auto f = read_struct(value, "McSettings", std::move(names));
  if (!f) return fail(f.error());
  McSettings mc;
  for (std::size_t i = 0; i < kMcSettingRows.size(); ++i) {
    // The visitor cannot return from read itself, so it hands its error out through this string
    // and the loop stops on it.
    std::string error;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(mc.*member)>;
          // The member's current value, still its initialiser's, is the fallback: without
          // "quiescence_ms" in the file the result stays 800.
          auto v = f->get<T>(i, mc.*member);
          if (v)
            mc.*member = std::move(*v);
          else
            error = v.error();
        },
        kMcSettingRows[i].member);
    if (!error.empty()) return fail(error);
  }
  return mc;
}

Result<AppSettings> JsonReader<AppSettings>::read(const Json& value) {
  auto f = read_struct(value, "AppSettings", {"schema_version", "providers", "mc"});
  if (!f) return fail(f.error());
  AppSettings settings;
  // The number is read but not compared with anything, so a file with another version loads as
  // long as its members do.
  auto version = f->get<std::uint32_t>(0, settings.schema_version);
  if (!version) return fail(version.error());
  settings.schema_version = *version;
  // Without a "providers" member the pointer is null and the map stays empty, which is not an
  // error.
  if (const Json* providers = f->at(1)) {
    auto read = read_providers(*providers);
    if (!read) return fail(read.error());
    settings.providers = std::move(*read);
  }
  // A missing "mc" gives a default McSettings, while one that is present but bad fails the whole
  // record.
  auto mc = f->get<McSettings>(2, McSettings{});
  if (!mc) return fail(mc.error());
  settings.mc = std::move(*mc);
  return settings;
}

std::filesystem::path settings_file(const std::filesystem::path& config_dir) { return config_dir / "settings.json"; }

AppSettings load_settings(const std::filesystem::path& config_dir) {
  return load_record_file<AppSettings>(settings_file(config_dir)).value_or(AppSettings{});
}

Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings) {
  // The template argument picks the reader that judges the file already there: one that does not
  // read as AppSettings is kept aside before it is replaced.
  return save_record_file<AppSettings>(settings_file(config_dir), Json(settings));
}

AppSettings get_settings(const Locked<AppSettings>& settings) { return settings.copy(); }

Status save_settings(const std::filesystem::path& config_dir, Locked<AppSettings>& settings, AppSettings record) {
  // A failed write returns here, so the shared record does not get ahead of the file. The record
  // is moved only afterwards, because the write still reads it.
  if (auto written = save_settings_file(config_dir, record); !written) return written;
  settings.with([&](AppSettings& current) { current = std::move(record); });
  return {};
}

}  // namespace varnolt
