// The text of the desktop notification that a confirmation waits for the user: which agent asks
// (as its tab names it), in which project, and for what: the whole command on one line, each
// line break marked. The screen's texts in it are outside input: they are made plain (no markup
// the notification service would read), every invisible or direction-changing character is shown
// as a token, and they are cut visibly to what a notification shows.
#pragma once

#include <string>

#include "mission/prompt.hpp"

namespace varnolt {

// `agent`: the agent's tab title, empty when the page named none (the provider id then);
// `project`: the agent's working folder.
std::string confirmation_notice(const std::string& agent, const std::string& provider, const std::string& project,
                                const DetectedPrompt& prompt);

}  // namespace varnolt
