#include "workspace/settings.hpp"

#include "ipc/struct_reader.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {
namespace {

// One provider's options: any JSON values under option keys, kept as they are.
Result<ProviderSettings> read_provider_settings(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  if (auto unique = refuse_repeated_members(value); !unique) return fail(unique.error());
  return value;
}

Result<std::map<std::string, ProviderSettings>> read_providers(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  std::map<std::string, ProviderSettings> out;
  for (const auto& [provider, options] : value.get_ref<const Json::object_t&>()) {
    auto read = read_provider_settings(options);
    if (!read) return fail(read.error());
    if (!out.emplace(provider, std::move(*read)).second) return fail(duplicate_field(provider));
  }
  return out;
}

}  // namespace

std::string McSettings::effective_level(const std::string& project) const {
  auto it = project_overrides.find(project);
  return it != project_overrides.end() ? it->second : auto_level;
}

void to_json(Json& out, const McSettings& mc) {
  out = Json::object();
  out["auto_level"] = mc.auto_level;
  out["project_overrides"] = Json::object();
  for (const auto& [project, level] : mc.project_overrides) out["project_overrides"][project] = level;
  out["kill_switch"] = mc.kill_switch;
  out["auto_deny_hard"] = mc.auto_deny_hard;
  out["quiescence_ms"] = mc.quiescence_ms;
  out["notify_os"] = mc.notify_os;
  out["notify_sound"] = mc.notify_sound;
  out["notify_badge"] = mc.notify_badge;
  out["hotkey"] = mc.hotkey;
}

void to_json(Json& out, const AppSettings& settings) {
  out = Json::object();
  out["schema_version"] = settings.schema_version;
  out["providers"] = Json::object();
  for (const auto& [provider, options] : settings.providers) out["providers"][provider] = options;
  out["mc"] = settings.mc;
}

Result<McSettings> JsonReader<McSettings>::read(const Json& value) {
  auto f = read_struct(value, "McSettings",
                       {"auto_level", "project_overrides", "kill_switch", "auto_deny_hard", "quiescence_ms",
                        "notify_os", "notify_sound", "notify_badge", "hotkey"});
  if (!f) return fail(f.error());
  const McSettings defaults;
  McSettings mc;
  auto level = f->get<std::string>(0, defaults.auto_level);
  if (!level) return fail(level.error());
  mc.auto_level = std::move(*level);
  auto overrides = f->get<std::map<std::string, std::string>>(1, {});
  if (!overrides) return fail(overrides.error());
  mc.project_overrides = std::move(*overrides);
  // The flags, in declared order; the first bad one names the failure.
  struct Flag {
    std::size_t index;
    bool McSettings::*field;
  };
  for (Flag flag : {Flag{2, &McSettings::kill_switch}, Flag{3, &McSettings::auto_deny_hard}}) {
    auto v = f->get<bool>(flag.index, defaults.*flag.field);
    if (!v) return fail(v.error());
    mc.*flag.field = *v;
  }
  auto quiescence = f->get<std::uint64_t>(4, defaults.quiescence_ms);
  if (!quiescence) return fail(quiescence.error());
  mc.quiescence_ms = *quiescence;
  for (Flag flag :
       {Flag{5, &McSettings::notify_os}, Flag{6, &McSettings::notify_sound}, Flag{7, &McSettings::notify_badge}}) {
    auto v = f->get<bool>(flag.index, defaults.*flag.field);
    if (!v) return fail(v.error());
    mc.*flag.field = *v;
  }
  auto hotkey = f->get<std::string>(8, defaults.hotkey);
  if (!hotkey) return fail(hotkey.error());
  mc.hotkey = std::move(*hotkey);
  return mc;
}

Result<AppSettings> JsonReader<AppSettings>::read(const Json& value) {
  auto f = read_struct(value, "AppSettings", {"schema_version", "providers", "mc"});
  if (!f) return fail(f.error());
  AppSettings settings;
  auto version = f->get<std::uint32_t>(0, settings.schema_version);
  if (!version) return fail(version.error());
  settings.schema_version = *version;
  if (const Json* providers = f->at(1)) {
    auto read = read_providers(*providers);
    if (!read) return fail(read.error());
    settings.providers = std::move(*read);
  }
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
  return save_record_file<AppSettings>(settings_file(config_dir), Json(settings));
}

AppSettings get_settings(const Locked<AppSettings>& settings) { return settings.copy(); }

Status save_settings(const std::filesystem::path& config_dir, Locked<AppSettings>& settings, AppSettings record) {
  if (auto written = save_settings_file(config_dir, record); !written) return written;
  settings.with([&](AppSettings& current) { current = std::move(record); });
  return {};
}

}  // namespace varnolt
