// A clipboard double: holds one text and one image, can be made to fail, and records on which
// thread each image request came.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "port/clipboard.hpp"

namespace varnolt::testing {

class FakeClipboard : public Clipboard {
 public:
  Status set_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (failure) return fail(*failure);
    this->text = text;
    return {};
  }
  Result<std::optional<std::string>> get_text() override {
    std::lock_guard lock(mutex_);
    if (failure) return fail(*failure);
    return text;
  }
  Result<std::optional<ClipboardImage>> get_image() override {
    std::lock_guard lock(mutex_);
    if (failure) return fail(*failure);
    return image;
  }
  void request_image(std::function<void(std::optional<ClipboardImage>)> done) override {
    std::optional<ClipboardImage> copy;
    {
      std::lock_guard lock(mutex_);
      request_threads.push_back(std::this_thread::get_id());
      if (!failure) copy = image;
    }
    done(std::move(copy));
  }

  void put_image(ClipboardImage value) {
    std::lock_guard lock(mutex_);
    image = std::move(value);
  }
  std::vector<std::thread::id> requests() {
    std::lock_guard lock(mutex_);
    return request_threads;
  }

  std::optional<std::string> text;
  std::optional<ClipboardImage> image;
  std::optional<std::string> failure;  // every call fails with this text while set

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> request_threads;
};

// An image of width x height whose bytes follow seed, so that two seeds give two images.
inline ClipboardImage test_image(int width, int height, std::uint8_t seed) {
  ClipboardImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = std::uint8_t(seed + i * 7);
  return image;
}

}  // namespace varnolt::testing
