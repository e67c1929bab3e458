// vault-driver --data-dir DIR [--loopback]
//
// Drives the program's managers through the command dispatcher, for
// integration tests: it builds them on the data folder with the program's
// own wiring (without a window system), resumes the LAN server that config.json still names (as the
// program's start-up does after an unclean end), then reads one JSON object
// per line from standard input:
//   {"command": NAME, "args": {...}}  runs the command and prints one line,
//                                     {"ok": RESULT} or {"error": TEXT};
//   {"dialogAnswer": "/a/path"}       queues the answer of the next file or
//   {"dialogAnswer": null}            folder dialog (null cancels); prints nothing.
// A dialog with no queued answer is cancelled. Lines are taken one at a
// time: each is answered as soon as its call is done, output is flushed at
// once, and the next line is read after that. Exits 0 at the end of input,
// 1 at once when another process holds the vault's lock.
//
// Every event the program would send to the page is printed as a line of
// its own, {"event": NAME, "payload": VALUE}, when it is sent, between the
// answer lines; every line is written whole.
//
// The LAN server serves the web application embedded in the driver, the
// same bundle the program embeds, so a browser can join through it alone.
//
// --loopback: the LAN server and the Cyrano socket listen on 127.0.0.1
// only, the server announces nothing over mDNS and the Cyrano link knows no
// LAN address, so that a test stays off the machine's network.
//
// The main thread is the GUI thread: it reads the input and runs the
// synchronous commands itself, as the program's event loop would.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_version.h"
#include "common/diag_log.h"
#include "common/json/document.h"
#include "common/json/writer.h"
#include "common/open_file_limit.h"
#include "common/runtime.h"
#include "config/asset_store.h"
#include "local_server/ui_fallback.h"
#include "platform/dialogs.h"
#include "shell/dispatcher.h"
#include "shell/program_services.h"
#include "shell/startup_task.h"
#include "vanto_version.h"
#include "vault/vault_setup.h"

namespace {

using namespace vanto;

// Answers come from the loop, events from any thread: one line at a time.
std::mutex output_mutex;

// The parts and a line feed, written with one call rather than joined
// first (an answer may hold a whole log), so that the reader sees the line
// arrive at once.
void print_line_parts(std::initializer_list<std::string_view> parts) {
  std::vector<iovec> pending;
  for (std::string_view part : parts) pending.push_back({const_cast<char*>(part.data()), part.size()});
  pending.push_back({const_cast<char*>("\n"), 1});
  std::lock_guard lock(output_mutex);
  for (std::size_t first = 0; first < pending.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
    const ssize_t n = ::writev(STDOUT_FILENO, pending.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Past the parts written whole, into the one written in part.
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      iovec& v = pending[first];
      const std::size_t step = std::min(done, v.iov_len);
      v.iov_base = static_cast<char*>(v.iov_base) + step;
      v.iov_len -= step;
      done -= step;
      if (v.iov_len == 0) ++first;
    }
    while (first < pending.size() && pending[first].iov_len == 0) ++first;
  }
}

void print_line(const std::string& line) { print_line_parts({line}); }

void print_event(std::string_view event, const std::string& payload_json) {
  print_line("{\"event\":" + json::string_text(event) + ",\"payload\":" + payload_json + "}");
}

std::string error_line(std::string_view text) { return json::to_compact(json::Object{{"error", std::string(text)}}); }

class Driver {
 public:
  Driver(CallerLoop& gui, const CommandEnv& env, ScriptedDialogs& dialogs) : gui_(gui), env_(env), dialogs_(dialogs) {}

  // Reads and handles the next line; at the end of input stops the loop.
  void next() {
    std::string line;
    if (!read_line(line)) {
      gui_.stop();
      return;
    }
    handle(line);
  }

 private:
  bool read_line(std::string& line) {
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return true;
      }
      char buf[65536];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        buffer_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (buffer_.empty()) return false;
      line = std::move(buffer_);  // a last line without a line feed
      buffer_.clear();
      return true;
    }
  }

  void answer_and_continue(const std::string& line) {
    print_line(line);
    gui_.post([this] { next(); });
  }
  void answer_and_continue(const CommandResult& r) {
    if (r) {
      print_line_parts({"{\"ok\":", *r, "}"});
    } else {
      print_line(error_line(r.error()));
    }
    gui_.post([this] { next(); });
  }

  void handle(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return gui_.post([this] { next(); });
    // Parsed once: the command reads its arguments from this document.
    auto request = std::make_shared<json::Document>();
    if (auto parsed = request->parse(line); !parsed || !request->root().is_object()) {
      return answer_and_continue(
          error_line("not a request: " + (parsed ? std::string("not an object") : parsed.error().to_string())));
    }
    // As in a JSON map, a repeated key counts with its last value.
    std::optional<json::Node> answer, name, args;
    request->root().for_each_member([&](std::string_view key, json::Node value, std::uint32_t) {
      if (key == "dialogAnswer") answer = value;
      if (key == "command") name = value;
      if (key == "args") args = value;
    });
    if (answer) {
      dialogs_.queue(answer->is_string() ? DialogAnswer(std::string(answer->as_string())) : std::nullopt);
      return gui_.post([this] { next(); });
    }
    if (!name || !name->is_string()) {
      return answer_and_continue(error_line("a request needs \"command\" or \"dialogAnswer\""));
    }
    const std::string command(name->as_string());
    CommandCall call{command, std::nullopt, "main", [this](CommandResult r) {
                       // Any thread: hand the answer to the loop, which then reads on.
                       gui_.post([this, r = std::move(r)] { answer_and_continue(r); });
                     }};
    call.args_token = args ? std::optional(args->index()) : std::nullopt;
    call.parsed = std::move(request);
    if (!dispatch_invoke(env_, std::move(call))) answer_and_continue(error_line(command_not_found(command)));
  }

  CallerLoop& gui_;
  const CommandEnv& env_;
  ScriptedDialogs& dialogs_;
  std::string buffer_;
};

int usage() {
  std::fprintf(stderr, "usage: vault-driver --data-dir DIR [--loopback]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir;
  bool loopback = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--loopback") {
      loopback = true;
    } else {
      return usage();
    }
  }
  if (data_dir.empty()) return usage();

  // As the program does: one writer per vault.
  auto vault_lock = lock_vault_folder(data_dir);
  if (!vault_lock) {
    std::fprintf(stderr, "vault-driver: %s\n", vault_lock.error().c_str());
    return 1;
  }

  set_app_version(kPackageVersion);
  set_diag_log_folder(data_dir / "logs");
  Runtime runtime(default_worker_threads(), kBlockingThreads);
  CallerLoop gui;
  ScriptedDialogs dialogs;
  // The program's wiring without a window system; the page's events become lines.
  ProgramSurroundings around;
  around.emit = [](std::string_view event, std::string payload) { print_event(event, payload); };
  around.lan_assets = [store = AssetStore(packed_assets())](std::string_view path) {
    return serve_ui_asset(store, path);
  };
  around.loopback_only = loopback;
  const ProgramServices services = build_program_services(data_dir, /*recovered_from_crash=*/false, std::move(around));
  raise_open_file_limit();
  const CommandEnv env{runtime, gui, dialogs, services};

  // Hosting that an unclean end left in config.json, before any command.
  std::promise<void> resumed;
  runtime.spawn([](Runtime& rt, const ProgramServices& s, std::promise<void>& done) -> asio::awaitable<void> {
    auto resume = auto_resume_local_server(rt, s);
    co_await std::move(resume);
    done.set_value();
  }(runtime, services, resumed));
  resumed.get_future().wait();

  Driver driver(gui, env, dialogs);
  gui.post([&] { driver.next(); });
  gui.run();
  return 0;
}
