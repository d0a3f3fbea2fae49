// The Claude program's past conversations of a working folder, read only: the folder
// <home>/.claude/projects/<slug> on the side where the working folder lies, one <uuid>.jsonl file
// per conversation, titled by its first user message.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "workspace/sessions.hpp"
#include "workspace/target.hpp"

namespace varnolt {

inline constexpr std::string_view kConversationFallbackTitle = "Conversation Claude";

// The conversation folder of a working folder as the file system names it (for a WSL folder,
// the home of the distribution's user in its share form, mapped), or none when the home folder
// is not found.
std::optional<std::filesystem::path> claude_projects_dir(const Target& target, std::string_view cwd);

// The conversation's entry {uuid: file stem, provider: "claude", name: its title}; none when the
// file name gives no id.
std::optional<SessionInfo> conversation_title(const std::filesystem::path& file);

// Command bodies; neither can fail: what cannot be found or read gives [] and true.
std::vector<SessionInfo> list_past_conversations(std::string_view cwd, const Target& target);
bool claude_session_exists(std::string_view cwd, std::string_view uuid, const Target& target);

}  // namespace varnolt
