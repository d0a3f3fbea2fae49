// The native folder picker behind "plugin:dialog|open": answers later, on the UI thread, with
// the chosen folder or none when the user cancelled.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varnolt {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) = 0;
};

// Answers every request with a fixed value, without a dialog: the automation test seam
// (an empty value stands for a cancelled dialog).
class FixedFolderPicker : public FolderPicker {
 public:
  explicit FixedFolderPicker(std::string answer) : answer_(std::move(answer)) {}
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    if (answer_.empty())
      done(std::nullopt);
    else
      done(answer_);
  }

 private:
  std::string answer_;
};

}  // namespace varnolt
