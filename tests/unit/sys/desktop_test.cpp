/*
 * Checks that revealing a file reaches a file manager as D-Bus calls, and that a program is looked
 * up along PATH. The first test talks to a fake file manager on a private bus, which serves calls
 * on a thread with its own main loop. Requests go back to the test under mutex_, with changed_
 * announcing them. The fake must be up before the first call, so its constructor waits for the
 * thread.
 */
#include "sys/desktop.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_home.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// GDBus checks a call's arguments against these signatures before handing it on, so on_call can
// unpack them without checks of its own.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A file manager on a private session bus that records the calls it receives.
class FakeFileManager {
 public:
  struct Request {
    std::string method;
    std::vector<std::string> uris;
  };

  FakeFileManager() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    address_ = g_test_dbus_get_bus_address(bus_);
    thread_ = std::thread([this] { serve(); });
    // The predicate also covers a thread that got ready before this wait began. Once it holds,
    // loop_ and owned_ have been set.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    // Joined before the bus stops, because the thread still closes its connection once the loop
    // has ended.
    thread_.join();
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }

  bool owns_name() const { return owned_; }

  // Gives up after 20 seconds and returns a copy of what has arrived, so the caller must check the
  // size itself.
  std::vector<Request> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default at registration, so this
    // push must come before g_dbus_connection_register_object.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address_.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever finds the name also finds the object.
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      // RequestName answers 1 when the caller became the name's primary owner; without a reply
      // owned_ stays false.
      owned_ = code == 1;
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    Request request{method, {}};
    GVariantIter* iter = nullptr;
    const char* startup = nullptr;
    const char* uri = nullptr;
    // The iterator is a new one to free here, while &s only borrows text from parameters, so each
    // URI is copied into the request.
    g_variant_get(parameters, "(as&s)", &iter, &startup);
    while (g_variant_iter_next(iter, "&s", &uri)) request.uris.emplace_back(uri);
    g_variant_iter_free(iter);
    // The caller may get its answer before the request is recorded, so a returned call does not
    // yet mean an entry in requests_; hence wait_for.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    {
      std::lock_guard lock(self->mutex_);
      self->requests_.push_back(std::move(request));
    }
    self->changed_.notify_all();
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<Request> requests_;
};

TEST(Desktop, RevealAsksTheFileManagerOverTheSessionBus) {
  ScopedEnv env;  // puts the bus address back afterwards
  // Must come before the fake is made, whose constructor puts the private bus address in this
  // variable.
  env.set("DBUS_SESSION_BUS_ADDRESS", "");
  TempDir dir;
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "folder" / "item.txt") << "";
  FakeFileManager manager;
  ASSERT_TRUE(manager.owns_name());

  ASSERT_TRUE(show_in_file_manager(dir / "folder" / "item.txt", false));
  ASSERT_TRUE(show_in_file_manager(dir / "folder", true));
  auto requests = manager.wait_for(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "ShowItems");
  EXPECT_EQ(requests[0].uris, std::vector<std::string>{"file://" + (dir / "folder/item.txt").string()});
  EXPECT_EQ(requests[1].method, "ShowFolders");
  EXPECT_EQ(requests[1].uris, std::vector<std::string>{"file://" + (dir / "folder").string()});
}

TEST(Desktop, ProgramsAreFoundOnPath) {
  TempDir bin;
  std::ofstream(bin / "tool") << "#!/bin/sh\n";
  fs::permissions(bin / "tool", fs::perms::owner_all);
  // Made without an execute bit, so the lookup must pass over it though the name matches.
  std::ofstream(bin / "plain") << "";
  ScopedEnv env;
  env.set("PATH", "/nonexistent:" + bin.path().string());
  EXPECT_EQ(find_program_in_path("tool"), bin / "tool");
  EXPECT_FALSE(find_program_in_path("plain"));
  EXPECT_FALSE(find_program_in_path("missing"));
  EXPECT_FALSE(find_program_in_path(""));
}

}  // namespace
}  // namespace varnolt
