#include "platform/dialogs.h"

namespace vanto {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
  std::string path;
  for (std::size_t i = slash; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      path += rest[i];
    }
  }
  return std::filesystem::path(path);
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
  done(next({"save", filter, default_name}));
}

void ScriptedDialogs::open_file(const DialogFilter& filter, DialogDone done) { done(next({"open", filter, {}})); }

void ScriptedDialogs::pick_folder(DialogDone done) { done(next({"folder", {}, {}})); }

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
  done(answer);
  return true;
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace vanto
