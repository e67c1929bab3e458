/*
 * Turns a dialog's location text into a local path and plays dialogs from a script. A scripted
 * file dialog records what was shown and calls `done` before it returns, while a message dialog
 * parks its callback until answer_message releases it. One mutex guards the answers, the record
 * and the parked callbacks.
 */
#include "platform/dialogs.h"

#include "common/percent.h"

namespace vanto {

std::expected<std::filesystem::path, std::string> location_to_path(std::string_view location) {
  if (location.starts_with("/")) return std::filesystem::path(location);
  constexpr std::string_view kScheme = "file://";
  if (!location.starts_with(kScheme)) {
    return std::unexpected("not a local file path: " + std::string(location));
  }
  std::string_view rest = location.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || !(host.empty() || host == "localhost")) {
    return std::unexpected("not a local file path: " + std::string(location));
  }
  const std::string_view raw = rest.substr(slash, rest.find_first_of("?#", slash) - slash);
  return std::filesystem::path(percent_decode(raw));
}

void ScriptedDialogs::queue(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

DialogAnswer ScriptedDialogs::next(Shown shown) {
  std::lock_guard lock(mutex_);
  shown_.push_back(std::move(shown));
  if (answers_.empty()) return std::nullopt;
  DialogAnswer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

void ScriptedDialogs::save_file(const DialogFilter& filter, const std::string& default_name, DialogDone done) {
  done(next({"save", filter, default_name, {}}));
}

void ScriptedDialogs::open_file(const DialogFilter& filter, DialogDone done) { done(next({"open", filter, {}, {}})); }

void ScriptedDialogs::pick_folder(DialogDone done) { done(next({"folder", {}, {}, {}})); }

void ScriptedDialogs::message(const MessageDialog& dialog, std::function<void(bool)> done) {
  std::lock_guard lock(mutex_);
  shown_.push_back({"message", {}, {}, dialog});
  open_messages_.push_back(std::move(done));
}

std::size_t ScriptedDialogs::open_messages() const {
  std::lock_guard lock(mutex_);
  return open_messages_.size();
}

bool ScriptedDialogs::answer_message(bool answer) {
  std::function<void(bool)> done;
  {
    std::lock_guard lock(mutex_);
    if (open_messages_.empty()) return false;
    done = std::move(open_messages_.front());
    open_messages_.pop_front();
  }
  // Runs after the lock is released, since the callback may open another message, which would
  // deadlock on the same mutex.
  done(answer);
  return true;
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace vanto
