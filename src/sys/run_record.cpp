/*
 * Marks a running instance by a locked file and finds those whose instance has ended. claim locks
 * a file under a temporary name and then renames it, and the RunRecord keeps the descriptor, and
 * with it the lock, open; for_each_ended_run tries the same lock on each record and treats success
 * as proof that the owner is gone.
 */
#include "sys/run_record.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "sys/errors.hpp"

namespace varnolt {
namespace {

constexpr const char* kPartSuffix = ".part";

bool lock_now(int fd) {
  int rc = 0;
  do {
    // Does not wait: a lock held elsewhere makes this fail at once.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

Result<RunRecord> RunRecord::claim(const std::filesystem::path& folder, const std::string& token) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  const auto file = folder / token;
  const auto part = folder / (token + kPartSuffix);
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return fail(os_error_text(errno));
  if (!lock_now(fd.get()) || ::rename(part.c_str(), file.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int err = errno;
    ::unlink(part.c_str());
    return fail(os_error_text(err));
  }
  return RunRecord(file, std::move(fd));
}

void RunRecord::release() {
  // A second call does nothing, so it cannot remove a file that has since taken the same name.
  if (!fd_) return;
  ::unlink(file_.c_str());
  fd_.reset();
}

Status for_each_ended_run(const std::filesystem::path& folder, const std::function<void(const std::string&)>& ended) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return {};
    return fail(os_error_text(errno));
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // A claim under way is not a run yet: no process carries its mark.
    if (name.empty() || name[0] == '.' || name.ends_with(kPartSuffix)) continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const auto file = folder / name;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || !lock_now(fd.get())) continue;  // gone meanwhile, or its run lives
    // The record is removed only after the handler returns, so if this process dies in between,
    // the next start finds it again.
    ended(name);
    ::unlink(file.c_str());
  }
  return {};
}

}  // namespace varnolt
