// A small tmpfs mounted on a folder of the test's, for tests of a real full disk: files on it
// fill it to its last byte. Mounting needs root (as the tests run here); a test that finds it
// refused skips itself.
#pragma once

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace varnolt::testing {

class SmallDisk {
 public:
  SmallDisk(std::filesystem::path dir, const std::string& size) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Fills the disk to its last byte with a file of that name; removing the file frees it again.
  void fill(const std::string& name = "filler") const {
    std::string block(4096, 'f');
    FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fwrite("f", 1, 1, f) == 1) {
    }
    std::fclose(f);
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace varnolt::testing
