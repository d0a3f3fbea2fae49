// The Claude program's past conversations of a working folder, read only: the folder
// <config>/projects/<name> on the side where the working folder lies, <config> being the
// program's configuration folder (CLAUDE_CONFIG_DIR, else <home>/.claude), one <uuid>.jsonl file
// per conversation, titled by its first user message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/sessions.hpp"
#include "workspace/target.hpp"

namespace varnolt {

inline constexpr std::string_view kConversationFallbackTitle = "Conversation Claude";

// The name the Claude program gives the conversation folder of a working folder: each UTF-16 unit
// of the path that is no ASCII letter or digit becomes "-"; a name over 200 units is cut to 200
// and gets "-" and a hash of the path.
std::string claude_project_folder_name(std::string_view cwd);

// The conversation folder of a working folder as the file system names it, or none when the
// configuration folder is not found. config_dir is CLAUDE_CONFIG_DIR as the claude form's
// environment option sets it (a path on the folder's side); without it, locally, the IDE's own
// CLAUDE_CONFIG_DIR, else the home's .claude; in WSL the distribution user's home's .claude.
std::optional<std::filesystem::path> claude_projects_dir(const Target& target, std::string_view cwd,
                                                         const std::optional<std::string>& config_dir = {});

// The working folder a conversation was held in, as its first record that names one says (among
// its first 80 lines); none when no record does.
std::optional<std::string> conversation_working_folder(const std::filesystem::path& file);

// The conversation's entry {uuid: file stem, provider: "claude", name: its title}; none when the
// file name gives no id.
std::optional<SessionInfo> conversation_title(const std::filesystem::path& file);

// Command bodies; neither can fail: what cannot be found or read gives [] and true.
std::vector<SessionInfo> list_past_conversations(std::string_view cwd, const Target& target,
                                                 const std::optional<std::string>& config_dir = {});
bool claude_session_exists(std::string_view cwd, std::string_view uuid, const Target& target,
                           const std::optional<std::string>& config_dir = {});

}  // namespace varnolt
