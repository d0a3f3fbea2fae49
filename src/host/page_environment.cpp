/*
 * Hands each entry of kPageVariables to set_own_variable, in table order.
 */
#include "host/page_environment.hpp"

#include "sys/own_environment.hpp"

namespace varnolt {

void choose_page_environment() {
  for (const PageVariable& variable : kPageVariables) set_own_variable(variable.name, variable.value);
}

}  // namespace varnolt
