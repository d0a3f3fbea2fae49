// Decoding a target and an optional text through the argument reader: absent and null are the
// defaults, and every refusal names the field and what was expected.
#include <gtest/gtest.h>

#include "ipc/args.hpp"
#include "support/decode_cases.hpp"
#include "workspace/target.hpp"

namespace varnolt {
namespace {

// A probe command that answers what it decoded.
Dispatcher probe_table() {
  Dispatcher t;
  t.add("probe_optional", [](Call& call) {
    Args in(call);
    // Both arguments are read before the result is checked, and each read records its own refusal
    // in the reader.
    auto project = in.opt_text("project");
    // Absent and null both give an empty optional, which becomes the local target here.
    auto target = in.optional<Target>("target").value_or(Target::local());
    // This check has to come before the answer. Without it the default above could hide a refused
    // target, and the command would run on the local one.
    if (!in.ok()) return in.reject();
    // An empty project text stays "" and only a missing one becomes null, so the two remain
    // distinct in the answer.
    call.resolve(Json::array({project ? Json(*project) : Json(nullptr), target}));
  });
  return t;
}

using Case = testing::DecodeCase;

class TargetArgs : public ::testing::TestWithParam<Case> {};

TEST_P(TargetArgs, DecodesOrRejectsWithTheExactText) { testing::expect_decoded(probe_table(), GetParam()); }

// Each case holds the command, its arguments, the expected text and whether the call resolves or
// is rejected. A local target ignores a distro and drops it from the answer, while wsl requires
// one and requires it to be a string. The kind is matched with its exact case, so WSL is unknown.
// Arguments given as an array have no names, so [1,2] counts as both fields absent. The last case
// sends a quote and letters outside ASCII through decoding and back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TargetArgs,
    ::testing::Values(
        Case{"probe_optional", R"({})", R"([null,{"kind":"local"}])", true},
        Case{"probe_optional", R"({"project":null,"target":null})", R"([null,{"kind":"local"}])", true},
        Case{"probe_optional", R"({"project":"p","target":{"kind":"local","distro":"x"}})", R"(["p",{"kind":"local"}])",
             true},
        Case{"probe_optional", R"({"target":{"kind":"wsl","distro":"Ubuntu"}})",
             R"([null,{"kind":"wsl","distro":"Ubuntu"}])", true},
        Case{"probe_optional", R"({"project":3})",
             "invalid args `project` for command `probe_optional`: invalid type: integer `3`, expected a string",
             false},
        Case{"probe_optional", R"({"target":"local"})",
             "invalid args `target` for command `probe_optional`: invalid type: string \"local\", expected internally "
             "tagged enum Target",
             false},
        Case{"probe_optional", R"({"target":{"kind":"WSL"}})",
             "invalid args `target` for command `probe_optional`: unknown variant `WSL`, expected `local` or `wsl`",
             false},
        Case{"probe_optional", R"({"target":{"kind":"wsl"}})",
             "invalid args `target` for command `probe_optional`: missing field `distro`", false},
        Case{"probe_optional", R"({"target":{}})",
             "invalid args `target` for command `probe_optional`: missing field `kind`", false},
        Case{"probe_optional", R"([1,2])", R"([null,{"kind":"local"}])", true},
        Case{"probe_optional", R"({"project":""})", R"(["",{"kind":"local"}])", true},
        Case{"probe_optional", R"({"target":{"kind":"wsl","distro":5}})",
             "invalid args `target` for command `probe_optional`: invalid type: integer `5`, expected a string", false},
        Case{"probe_optional", R"({"target":[]})",
             "invalid args `target` for command `probe_optional`: invalid type: sequence, expected internally tagged "
             "enum Target",
             false},
        Case{"probe_optional", R"({"project":"é\"ß","target":{"kind":"local"}})", R"(["é\"ß",{"kind":"local"}])",
             true}));

}  // namespace
}  // namespace varnolt
