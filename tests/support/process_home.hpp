// A home for a whole test program, set before main runs, for libraries that read the home
// folders once and keep them (GLib): HOME and XDG_* in a temporary folder, no session bus, and
// a desktop whose default application for web links and folders (tests/fakes/record-launch)
// records what it is asked to open in launch_log().
#pragma once

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/argument_log.hpp"

namespace varnolt::testing {

class ProcessHome {
 public:
  ProcessHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "varnolt-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    namespace fs = std::filesystem;
    for (const char* sub : {"home", "config", "data/applications", "cache", "system-data", "system-config"})
      fs::create_directories(root_ / sub);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    // The system's data stays visible (the MIME database, image loaders); the user's own
    // mimeapps.list below makes the test opener the default that wins over any installed app.
    ::setenv("XDG_DATA_DIRS", ((root_ / "system-data").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    ::unsetenv("USERPROFILE");
    // No session bus: nothing the tests do may reach the user's desktop.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    ::setenv("VARNOLT_LAUNCH_LOG", launch_log().c_str(), 1);

    const fs::path opener = fs::path(VARNOLT_SOURCE_DIR) / "tests" / "fakes" / "record-launch";
    std::ofstream(root_ / "data/applications/varnolt-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=\"" << opener.string() << "\" %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\nNoDisplay=true\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=varnolt-test-opener.desktop\n"
        << "x-scheme-handler/https=varnolt-test-opener.desktop\ninode/directory=varnolt-test-opener.desktop\n";
    // GLib keeps the first answers it gives: make them these, before any test's own home.
    g_get_home_dir();
    g_get_user_config_dir();
    g_get_user_data_dir();
    g_get_user_cache_dir();
    g_get_user_runtime_dir();
    g_get_system_data_dirs();
    g_get_system_config_dirs();
  }
  ~ProcessHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path launch_log() const { return root_ / "launches"; }

  // The argument lists the test opener was started with so far.
  std::vector<std::vector<std::string>> launches() const { return read_argument_log(launch_log()); }

  // Waits, up to a generous deadline, until the opener has been started count times in all.
  std::vector<std::vector<std::string>> wait_for_launches(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto got = launches();
      if (got.size() >= count || std::chrono::steady_clock::now() > deadline) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::filesystem::path root_;
};

// The program's one ProcessHome (defined in process_home.cpp of the test program).
ProcessHome& process_home();

}  // namespace varnolt::testing
