// The record of a user's running instances of the program: one empty file per run in a folder,
// named after the run's token and locked by that run for as long as it lives. The system lets go
// of the lock however the process ends (a SIGKILL included), so a record whose lock can be taken
// names a run that has ended.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "sys/result.hpp"
#include "sys/unique_fd.hpp"

namespace varnolt {

class RunRecord {
 public:
  // Writes and locks the record of the run `token` in folder (created if missing). The record is
  // locked before it takes its name, so no other start ever finds it unlocked.
  static Result<RunRecord> claim(const std::filesystem::path& folder, const std::string& token);

  RunRecord(RunRecord&&) = default;
  RunRecord& operator=(RunRecord&&) = default;
  ~RunRecord() = default;  // the lock goes with the descriptor; the file stays for the next start

  // Removes the record: the run is ending and leaves nothing behind.
  void release();

 private:
  RunRecord(std::filesystem::path file, UniqueFd fd) : file_(std::move(file)), fd_(std::move(fd)) {}
  std::filesystem::path file_;
  UniqueFd fd_;
};

// Hands each run recorded in folder that has ended to `ended` (its token), holding the record's
// lock meanwhile, then removes the record. Records of live runs are left alone. A folder that
// does not exist holds no record.
Status for_each_ended_run(const std::filesystem::path& folder, const std::function<void(const std::string&)>& ended);

}  // namespace varnolt
