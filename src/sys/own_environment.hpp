// Variables this process sets for itself and the processes of its own it launches (the page's
// web process reads its engine's and graphics library's options from the environment), and the
// environment every other program it starts inherits: this process's, less those variables, so
// that no program of the user's runs with them. A value the user gave such a variable is the
// user's, and is inherited as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

// Sets the variable for this process unless it is set already. Called on the UI thread before
// any other thread starts: the environment must not change under a thread that reads it.
void set_own_variable(std::string_view name, std::string_view value);

// The names set_own_variable set.
const std::vector<std::string>& own_variable_names();

// This process's environment as NAME=value entries, less the variables set_own_variable set.
std::vector<std::string> inherited_environment();

}  // namespace varnolt
