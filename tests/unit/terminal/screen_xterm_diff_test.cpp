// The screen against @xterm/headless (through tests/unit/terminal/xterm_oracle.mjs), which knows
// wrapped rows: after every chunk of the same streams, the whole visible text, with its joined
// rows, and the cursor must agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/screen_streams.hpp"
#include "sys/json.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

// One stream to replay at one screen size. Each entry of cuts is the offset where a chunk ends:
// chunk i runs from cuts[i-1], or 0 for the first, up to cuts[i].
struct Job {
  std::string name;
  fs::path file;
  int rows, cols;
  std::vector<std::size_t> cuts;
};

// Streams are queued with add_stream, then compare_all hands them to node in one run and checks
// the snapshots it wrote. Everything exchanged with node lives in a temporary folder that goes
// with the test.
class ScreenAgainstXterm : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VARNOLT_NODE
    GTEST_SKIP() << "node is not installed";
#else
    if (!fs::exists(fs::path(VARNOLT_SOURCE_DIR) / "node_modules/@xterm/headless")) {
      GTEST_SKIP() << "run npm ci for @xterm/headless";
    }
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/varnolt-xterm-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
#endif
  }
  void TearDown() override {
    // A skipped SetUp leaves dir_ empty, and then there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void add_stream(const std::string& name, const std::string& bytes, int rows, int cols, std::size_t mean_chunk,
                  std::uint32_t seed) {
    // The number is taken before the job is pushed, so the first file is stream0.bin and two jobs
    // with the same name still get separate files.
    fs::path file = dir_ / ("stream" + std::to_string(jobs_.size()) + ".bin");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // node is started.
    std::ofstream(file, std::ios::binary) << bytes;
    jobs_.push_back({name, file, rows, cols, testing::boundary_cuts(bytes, mean_chunk, seed)});
    streams_.push_back(bytes);
  }

  // Runs the reference once for every job, then replays each job on our screen.
  void compare_all() {
#ifdef VARNOLT_NODE
    Json request = Json::array();
    for (const Job& job : jobs_) {
      request.push_back({{"file", job.file.string()}, {"rows", job.rows}, {"cols", job.cols}, { "cuts", job.cuts }});
    }
    std::ofstream(dir_ / "jobs.json") << request.dump();
    fs::path script = fs::path(VARNOLT_SOURCE_DIR) / "tests/unit/terminal/xterm_oracle.mjs";
    std::string command = std::string("'") + VARNOLT_NODE + "' '" + script.string() + "' '" +
                          (dir_ / "jobs.json").string() + "' '" + (dir_ / "out.json").string() + "'";
    // A non-zero status stops here, before out.json is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir_ / "out.json");
    Json results = Json::parse(in);
    // Results are matched to jobs by position, so the counts must agree before the loop indexes
    // them.
    ASSERT_EQ(results.size(), jobs_.size());
    // A failed assertion inside compare returns from that call only, so the remaining jobs are
    // still compared.
    for (std::size_t j = 0; j < jobs_.size(); ++j) compare(jobs_[j], streams_[j], results[j]);
#endif
  }

  static void compare(const Job& job, const std::string& stream, const Json& result) {
    Screen ours(job.rows, job.cols);
    // Seeded from the job itself, so a failing split comes back the same on the next run.
    std::mt19937 rng(static_cast<std::uint32_t>(job.cuts.size()));
    const Json& snapshots = result["snapshots"];
    ASSERT_EQ(snapshots.size(), job.cuts.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < job.cuts.size(); ++i) {
      std::string_view chunk(stream.data() + start, job.cuts[i] - start);
      // Ranges from 0 to the chunk's size inclusive: a 5-byte chunk splits at 0 to 5, and either
      // half may be empty.
      std::size_t split = rng() % (chunk.size() + 1);
      ours.feed(chunk.substr(0, split));
      ours.feed(chunk.substr(split));
      const Json& want = snapshots[i];
      std::string where = job.name + " at " + std::to_string(job.rows) + "x" + std::to_string(job.cols) + ", bytes " +
                          std::to_string(start) + ".." + std::to_string(job.cuts[i]);
      for (int r = 0; r < job.rows; ++r) {
        std::string row = want["rows"][r].get<std::string>();
        bool wrapped = want["wrapped"][r].get<bool>();
        if (ours.row_text(r) != row || ours.row_continued(r) != wrapped) {
          ADD_FAILURE() << where << ", row " << r << "\n  xterm: " << (wrapped ? "(wrapped) [" : "[") << row
                        << "]\n  ours:  " << (ours.row_continued(r) ? "(wrapped) [" : "[") << ours.row_text(r)
                        << "]\n  chunk: " << testing::printable(chunk);
          // The first difference ends the job, as later chunks build on a screen that already
          // differs.
          return;
        }
      }
      if (ours.visible_text() != want["text"].get<std::string>()) {
        ADD_FAILURE() << where << "\n--- xterm:\n"
                      << want["text"].get<std::string>() << "\n--- ours:\n"
                      << ours.visible_text();
        return;
      }
      // The lines mission control reads, encoded in one pass, against the reference's text.
      if (ours.lines() != split_screen_lines(want["text"].get<std::string>())) {
        ADD_FAILURE() << where << ": lines differ from the reference's text split and trimmed\n--- xterm:\n"
                      << want["text"].get<std::string>();
        return;
      }
      if (ours.cursor_row() != want["row"].get<int>() || ours.cursor_col() != want["col"].get<int>()) {
        ADD_FAILURE() << where << ": cursor xterm " << want["row"] << "," << want["col"] << " ours "
                      << ours.cursor_row() << "," << ours.cursor_col();
        return;
      }
      start = job.cuts[i];
    }
  }

  fs::path dir_;
  // Filled together with streams_: the same index in both names the same stream.
  std::vector<Job> jobs_;
  std::vector<std::string> streams_;
};

TEST_F(ScreenAgainstXterm, RecordingsAndRandomMixes) {
  for (const std::string& name : testing::recording_names()) {
    std::string stream = testing::read_recording(VARNOLT_SOURCE_DIR, name);
    ASSERT_FALSE(stream.empty()) << name;
    // Long recordings get larger chunks, which bounds the number of snapshots: 300000 bytes give a
    // mean of 2000, or about 150 chunks, while 30000 bytes stay at 700.
    std::size_t chunk = std::max<std::size_t>(700, stream.size() / 150);
    add_stream(name, stream, 24, 80, chunk, 1);
    add_stream(name, stream, 50, 200, chunk, 2);
    add_stream(name, stream, 10, 33, chunk / 2, 3);
  }
  struct Size {
    int rows, cols;
    std::uint32_t seeds;
    std::size_t chunk;
  };
  // A snapshot holds every row, so the 50-row size runs with fewer seeds and larger chunks than
  // the others.
  for (Size size : {Size{24, 80, 30, 40}, Size{5, 12, 30, 40}, Size{1, 7, 30, 40}, Size{50, 200, 8, 300}}) {
    for (std::uint32_t seed = 1; seed <= size.seeds; ++seed) {
      add_stream("random seed " + std::to_string(seed), testing::random_stream(seed, 6000, size.rows, size.cols),
                 size.rows, size.cols, size.chunk, seed);
    }
  }
  // Comes after every add_stream, since only the jobs queued by now are sent to node.
  compare_all();
}

}  // namespace
}  // namespace varnolt
