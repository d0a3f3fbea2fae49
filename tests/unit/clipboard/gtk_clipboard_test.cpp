// The GTK clipboard and the clipboard watcher against a real X display (Xvfb) and another
// clipboard program (xclip): text both ways, and an image copied elsewhere that becomes exactly
// one shot. Every wait polls the main loop with a deadline.
#include "host/gtk_clipboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/fake_clipboard.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "sys/image_codec.hpp"
#include "workspace/clipboard.hpp"
#include "workspace/clipboard_watcher.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

testing::TempHome* scratch = nullptr;  // the test home, for the whole program

// Runs the main loop until done() holds; false when the deadline passed first.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// A program started by a test, ended by its pid.
struct Child {
  GPid pid = 0;
  int in = -1, out = -1;
  int status = -1;

  static Child start(std::vector<std::string> argv, bool want_stdin, bool want_stdout) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    Child c;
    GError* error = nullptr;
    int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL;
    if (!want_stdout) flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
    gboolean ok =
        g_spawn_async_with_pipes(nullptr, args.data(), nullptr, GSpawnFlags(flags), nullptr, nullptr, &c.pid,
                                 want_stdin ? &c.in : nullptr, want_stdout ? &c.out : nullptr, nullptr, &error);
    if (!ok) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
      g_error_free(error);
    }
    return c;
  }
  bool exited() {
    if (status != -1) return true;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) status = st;
    return status != -1;
  }
  void end() {
    if (pid && !exited()) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    in = out = -1;
    pid = 0;
  }
  std::string read_out() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    return text;
  }
};

TEST(GtkClipboard, OurTextReachesAnotherProgram) {
  GtkSystemClipboard clipboard;
  const std::string text = "/home/u/projet/fichier é.txt";
  ASSERT_TRUE(clipboard.set_text(text));
  Child reader = Child::start({"xclip", "-o", "-selection", "clipboard"}, false, true);
  // xclip asks us for the text: the main loop must run to answer it.
  ASSERT_TRUE(pump_until([&] { return reader.exited(); })) << "xclip -o did not finish";
  EXPECT_EQ(reader.read_out(), text);
  reader.end();
}

TEST(GtkClipboard, TextOfAnotherProgramIsRead) {
  GtkSystemClipboard clipboard;
  const std::string text = "copié ailleurs\n ligne 2";
  Child owner = Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, true, false);
  ASSERT_EQ(write(owner.in, text.data(), text.size()), ssize_t(text.size()));
  close(owner.in);
  owner.in = -1;
  Result<std::string> got = fail("pas encore lu");
  bool seen = pump_until([&] {
    got = clipboard_get_text(clipboard);
    return got && *got == text;
  });
  owner.end();
  ASSERT_TRUE(seen) << (got ? *got : got.error());
}

TEST(GtkClipboard, NoTextIsAFailure) {
  GtkSystemClipboard clipboard;
  // An image alone on the clipboard: there is no text to read.
  fs::path png = scratch->root() / "only-image.png";
  std::vector<std::uint8_t> pixels(4 * 4 * 4, 77);
  std::ofstream(png, std::ios::binary) << *encode_rgba_png(pixels, 4, 4);
  Child owner =
      Child::start({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}, false, false);
  ASSERT_TRUE(
      pump_until([&] { return gtk_clipboard_wait_is_image_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }));
  auto got = clipboard_get_text(clipboard);
  owner.end();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kNoClipboardTextText);
}

// Puts a PNG of the image on the clipboard through xclip, once GTK sees it there.
Child offer_png(const ClipboardImage& image, const std::string& name) {
  fs::path png = scratch->root() / name;
  std::ofstream(png, std::ios::binary) << *encode_rgba_png(image.rgba, image.width, image.height);
  return Child::start({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}, false,
                      false);
}

TEST(GtkClipboard, AnImageLeftOnTheClipboardIsTransferredOnce) {
  GtkSystemClipboard clipboard;
  ClipboardImage first = testing::test_image(6, 5, 1), second = testing::test_image(6, 5, 2);
  for (auto* image : {&first, &second})
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) image->rgba[i] = 255;
  Child owner = offer_png(first, "first.png");
  ASSERT_TRUE(
      pump_until([&] { return gtk_clipboard_wait_is_image_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }));

  // Ask until an answer comes at once, from what was fetched before.
  bool answered_at_once = false;
  ASSERT_TRUE(pump_until([&] {
    bool done = false;
    std::optional<ClipboardImage> got;
    clipboard.request_image([&](std::optional<ClipboardImage> image) {
      done = true;
      got = std::move(image);
    });
    answered_at_once = done;
    if (!pump_until([&] { return done; })) return true;
    EXPECT_TRUE(got && got->rgba == first.rgba);
    return answered_at_once;
  }));
  ASSERT_TRUE(answered_at_once);

  // The owner can no longer answer, yet the image is there: nothing was asked of it.
  kill(owner.pid, SIGSTOP);
  std::optional<ClipboardImage> cached;
  bool done = false;
  clipboard.request_image([&](std::optional<ClipboardImage> image) {
    done = true;
    cached = std::move(image);
  });
  EXPECT_TRUE(done);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->rgba, first.rgba);

  // A new owner makes the next request fetch again.
  Child next = offer_png(second, "second.png");
  std::optional<ClipboardImage> fresh;
  ASSERT_TRUE(pump_until([&] {
    bool got_it = false;
    clipboard.request_image([&](std::optional<ClipboardImage> image) {
      got_it = true;
      fresh = std::move(image);
    });
    pump_until([&] { return got_it; });
    return fresh && fresh->rgba == second.rgba;
  }));
  kill(owner.pid, SIGCONT);
  owner.end();
  next.end();
}

// The application handle of these tests: main-thread tasks go through the GLib main loop, as in
// the window host, and every task is counted (one per watcher pass).
class LoopAppHandle : public testing::RecordingAppHandle {
 public:
  void on_main_thread(std::function<void()> task) override {
    tasks.fetch_add(1);
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  std::atomic<int> tasks{0};
};

std::size_t png_count(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
    if (it->path().extension() == ".png") ++n;
  return n;
}

TEST(ClipboardWatcher, AnImageCopiedElsewhereBecomesOneShot) {
  // The watcher runs for the rest of the process: its handle is never destroyed.
  auto* app = new LoopAppHandle;
  app->clipboard_impl = std::make_unique<GtkSystemClipboard>();
  auto state = std::make_shared<AppState>();
  state->config_dir = scratch->root() / "config";
  app->store.manage(state);
  const fs::path shots = state->config_dir / "shots";

  ClipboardImage image = testing::test_image(37, 21, 5);
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // opaque, kept exactly
  fs::path png = scratch->root() / "copied.png";
  std::ofstream(png, std::ios::binary) << *encode_rgba_png(image.rgba, 37, 21);
  Child owner =
      Child::start({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}, false, false);
  ASSERT_TRUE(
      pump_until([&] { return gtk_clipboard_wait_is_image_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }));

  spawn_clipboard_watcher(*app, state->config_dir, state->last_shot);
  ASSERT_TRUE(pump_until([&] { return png_count(shots) > 0; })) << "no shot was written";
  // Within two watcher periods: the first or second check saw the image.
  EXPECT_LE(app->tasks.load(), 2);
  const int seen_at = app->tasks.load();
  ASSERT_TRUE(pump_until([&] { return app->tasks.load() >= seen_at + 3; }));
  EXPECT_EQ(png_count(shots), 1u);
  EXPECT_EQ(app->events_named("ide:shots-changed").size(), 1u);

  auto last = state->last_shot.copy();
  ASSERT_TRUE(last);
  GdkPixbuf* saved = gdk_pixbuf_new_from_file(last->path.c_str(), nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(gdk_pixbuf_get_width(saved), 37);
  EXPECT_EQ(rgba_from_rows(gdk_pixbuf_read_pixels(saved), 37, 21, gdk_pixbuf_get_rowstride(saved),
                           gdk_pixbuf_get_n_channels(saved)),
            image.rgba);
  g_object_unref(saved);

  // A paste of the same image answers the same file and announces nothing.
  auto pasted = clipboard_save_image(*app, state->config_dir, state->last_shot);
  ASSERT_TRUE(pasted && *pasted);
  EXPECT_EQ(**pasted, last->path);
  EXPECT_EQ(app->events_named("ide:shots-changed").size(), 1u);
  owner.end();
}

}  // namespace
}  // namespace varnolt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may touch the real home.
  varnolt::scratch = new varnolt::testing::TempHome;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run (scripts/test.sh)\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  delete varnolt::scratch;
  std::_Exit(rc);  // the watcher thread never ends
}
