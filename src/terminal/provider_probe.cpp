/*
 * Maps a provider id to its canonical id, which doubles as the command name looked up.
 */
#include "terminal/provider_probe.hpp"

#include "sys/desktop.hpp"
#include "terminal/provider.hpp"
#include "workspace/wsl.hpp"

namespace varnolt {

bool provider_available(const std::string& provider, const Target& target) {
  auto parsed = parse_provider(provider);
  if (!parsed) return false;
  const std::string program(provider_id(*parsed));
  // The local PATH says nothing about programs inside the distribution, so a WSL target never
  // reaches the search below.
  if (target.is_wsl()) return wsl_command_exists(target.distro, program);
  return find_program_in_path(program).has_value();
}

}  // namespace varnolt
