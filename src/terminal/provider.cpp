#include "terminal/provider.hpp"

#include <string>

namespace varnolt {

Result<Provider> parse_provider(std::string_view id) {
  for (std::size_t i = 0; i < kProviderIds.size(); ++i)
    if (kProviderIds[i] == id) return static_cast<Provider>(i);
  return fail("provider inconnu : " + std::string(id));
}

std::string_view provider_id(Provider provider) { return kProviderIds[static_cast<std::size_t>(provider)]; }

}  // namespace varnolt
