// vault-driver --data-dir DIR [--loopback]
//
// Drives the program's managers through the command dispatcher, for
// integration tests: it registers them on the data folder as the program
// does, resumes the LAN server that config.json still names (as the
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
// --loopback: the LAN server and the Cyrano socket listen on 127.0.0.1
// only, the server announces nothing over mDNS and the Cyrano link knows no
// LAN address, so that a test stays off the machine's network.
//
// The main thread is the GUI thread: it reads the input and runs the
// synchronous commands itself, as the program's event loop would.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/app_version.h"
#include "common/diag_log.h"
#include "common/json/document.h"
#include "common/json/writer.h"
#include "common/open_file_limit.h"
#include "common/runtime.h"
#include "links/cyrano_host.h"
#include "local_server/lan_server_host.h"
#include "platform/dialogs.h"
#include "shell/dispatcher.h"
#include "shell/program_states.h"
#include "shell/startup_task.h"
#include "shell/wake_lock.h"
#include "vanto_version.h"
#include "vault/vault_setup.h"

namespace {

using namespace vanto;

// Answers come from the loop, events from any thread: one line at a time.
std::mutex output_mutex;

bool write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The parts and a line feed, written one after the other rather than
// joined first: an answer may hold a whole log.
void print_line_parts(std::initializer_list<std::string_view> parts) {
  std::lock_guard lock(output_mutex);
  for (std::string_view part : parts) {
    if (!write_out(part)) return;
  }
  (void)write_out("\n");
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
    auto request = json::parse(line);
    if (!request || !request->is_object()) {
      return answer_and_continue(
          error_line("not a request: " + (request ? std::string("not an object") : request.error().to_string())));
    }
    if (const json::Value* answer = request->find("dialogAnswer")) {
      dialogs_.queue(answer->is_string() ? DialogAnswer(std::string(answer->as_string())) : std::nullopt);
      return gui_.post([this] { next(); });
    }
    const json::Value* name = request->find("command");
    if (!name || !name->is_string()) {
      return answer_and_continue(error_line("a request needs \"command\" or \"dialogAnswer\""));
    }
    const json::Value* args = request->find("args");
    const std::string command(name->as_string());
    CommandCall call{command, args ? json::to_compact(*args) : std::string("{}"), "main", [this](CommandResult r) {
                       // Any thread: hand the answer to the loop, which then reads on.
                       gui_.post([this, r = std::move(r)] { answer_and_continue(r); });
                     }};
    if (!dispatch_invoke(env_, std::move(call))) answer_and_continue(error_line(command_not_found(command)));
  }

  CallerLoop& gui_;
  const CommandEnv& env_;
  ScriptedDialogs& dialogs_;
  std::string buffer_;
};

asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> announce_nothing(Runtime&,
                                                                                                      std::uint16_t,
                                                                                                      std::string) {
  co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
}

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
  StateRegistry states;
  register_program_states(states, data_dir, /*recovered_from_crash=*/false);
  // What the LAN server needs of the program; the page's events become lines.
  auto wake_locks = std::make_shared<WakeLockManager>();
  states.manage(wake_locks);
  auto lan_host = std::make_shared<LanServerHost>();
  lan_host->emit = [](std::string_view event, std::string payload) { print_event(event, payload); };
  lan_host->set_wake_lock = [wake_locks](std::string_view reason, bool hold) {
    wake_locks->set_wake_lock(reason, hold);
  };
  if (loopback) {
    lan_host->bind_address = {127, 0, 0, 1};
    lan_host->advertise = announce_nothing;
  }
  states.manage(lan_host);
  auto cyrano_host = std::make_shared<CyranoHost>();
  cyrano_host->emit = lan_host->emit;
  cyrano_host->set_wake_lock = lan_host->set_wake_lock;
  if (loopback) {
    cyrano_host->bind_address = {127, 0, 0, 1};
    cyrano_host->lan_addresses = [] { return std::vector<LanAddress>(); };
  }
  states.manage(cyrano_host);
  raise_open_file_limit();
  const CommandEnv env{runtime, gui, dialogs, states};

  // Hosting that an unclean end left in config.json, before any command.
  std::promise<void> resumed;
  runtime.spawn([](Runtime& rt, const StateRegistry& s, std::promise<void>& done) -> asio::awaitable<void> {
    auto resume = auto_resume_local_server(rt, s);
    co_await std::move(resume);
    done.set_value();
  }(runtime, states, resumed));
  resumed.get_future().wait();

  Driver driver(gui, env, dialogs);
  gui.post([&] { driver.next(); });
  gui.run();
  return 0;
}
