// The native file and folder dialogs, behind one small interface: the GTK
// implementation in the program, a scripted one in tests and tools.
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto {

struct DialogFilter {
  std::string name;                     // e.g. "vanto backup"
  std::vector<std::string> extensions;  // without dots
};

// The chosen location (a local path or a URI such as file:///... or
// https://...), or nothing when the user cancelled.
using DialogAnswer = std::optional<std::string>;
using DialogDone = std::function<void(DialogAnswer)>;

// A question with two buttons; the answer is true for the OK button and
// false for the other one or any other way of dismissing it.
struct MessageDialog {
  std::string title;
  std::string text;
  bool warning = false;
  std::string ok_label;
  std::string cancel_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Each is called on the GUI thread and calls `done` exactly once.
  virtual void save_file(const DialogFilter& filter, const std::string& default_name, DialogDone done) = 0;
  virtual void open_file(const DialogFilter& filter, DialogDone done) = 0;
  virtual void pick_folder(DialogDone done) = 0;
  // Opens without waiting; `done` runs on the GUI thread once answered.
  virtual void message(const MessageDialog& dialog, std::function<void(bool)> done) = 0;
};

// A location as a local path: an absolute path, or a file: URI (percent
// escapes decoded; host empty or "localhost"). Anything else is an error.
std::expected<std::filesystem::path, std::string> location_to_path(std::string_view location);

// Answers file dialogs from a queue: each takes the oldest queued answer,
// or is cancelled when none is queued. Message dialogs stay open until the
// test answers them, so that what happens meanwhile can be seen.
class ScriptedDialogs : public Dialogs {
 public:
  void queue(DialogAnswer answer);
  void save_file(const DialogFilter& filter, const std::string& default_name, DialogDone done) override;
  void open_file(const DialogFilter& filter, DialogDone done) override;
  void pick_folder(DialogDone done) override;
  void message(const MessageDialog& dialog, std::function<void(bool)> done) override;

  struct Shown {
    std::string kind;  // "save", "open", "folder" or "message"
    DialogFilter filter;
    std::string default_name;
    MessageDialog message;
  };
  std::vector<Shown> shown() const;  // every dialog shown so far
  std::size_t open_messages() const;
  // Answers the oldest open message dialog on the calling thread; false
  // when none is open.
  bool answer_message(bool answer);

 private:
  DialogAnswer next(Shown shown);
  mutable std::mutex mutex_;
  std::deque<DialogAnswer> answers_;                     // guarded by mutex_
  std::vector<Shown> shown_;                             // guarded by mutex_
  std::deque<std::function<void(bool)>> open_messages_;  // guarded by mutex_
};

}  // namespace vanto
