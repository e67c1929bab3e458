/*
 * Leaves one record of a failure that is ending the process, then passes control to whatever
 * handled it before. Terminate calls and explicit panics go through log_panic, while a fatal
 * signal is formatted into a stack buffer and written directly, since a signal handler must not
 * allocate or take locks. Both paths share g_recorded, so the SIGABRT that ends a logged panic is
 * passed on without a second record. Uncaught exceptions and signals are seen only after
 * install_panic_hook has run.
 */
#include "shell/panic.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "common/diag_log.h"

namespace vanto {
namespace {

std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_recorded{false};  // a panic is already on record: its abort() needs no second one
char g_log_file[4096];                // desktop.jsonl, fixed at installation for the signal handler
// Indexed by signal number, so each number in kFatalSignals must stay below 32.
struct sigaction g_previous[32];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// ---- async-signal-safe formatting for the signal handler ----

struct Buffer {
  char data[768];
  std::size_t size = 0;
  // Text that no longer fits is dropped, and no terminator is added: size alone marks the end.
  void put(const char* s) {
    while (*s && size < sizeof data) data[size++] = *s++;
  }
  // Digits are stored lowest first and written backwards: 7 with width 2 is stored as '7', '0' and
  // comes out as 07. The do loop gives zero its one digit.
  void put_number(unsigned long long v, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && size < sizeof data) data[size++] = digits[--n];
  }
};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

void on_fatal_signal(int sig) {
  if (g_log_file[0] && !g_recorded.exchange(true)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long secs = now.tv_sec > 0 ? static_cast<unsigned long long>(now.tv_sec) : 0;
    // Days to civil date, as utc_iso_from_seconds does, without allocation.
    const unsigned long long z = secs / 86400 + 719468, era = z / 146097, doe = z - era * 146097;
    // Years here begin on 1 March, which puts the leap day last; mp 0 is March, and January and
    // February belong to the next calendar year. For secs 86400: z 719469, era 4, doe 135081, yoe
    // 369, doy 307, mp 10, so day 2, month 1, year 1970.
    const unsigned long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const unsigned long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const unsigned long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    Buffer b;
    b.put("{\"at\":\"");
    b.put_number(year, 4);
    b.put("-");
    b.put_number(month, 2);
    b.put("-");
    b.put_number(day, 2);
    b.put("T");
    b.put_number(secs % 86400 / 3600, 2);
    b.put(":");
    b.put_number(secs % 3600 / 60, 2);
    b.put(":");
    b.put_number(secs % 60, 2);
    b.put("Z\",\"event\":\"panic\",\"fields\":{\"location\":\"<signal>:0:0\",\"message\":\"fatal signal ");
    b.put(signal_name(sig));
    b.put("\"},\"level\":\"error\"}\n");
    const int fd = ::open(g_log_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)!::write(fd, b.data, b.size);
      ::close(fd);
    }
  }
  // Chain: the previous disposition, then the signal again.
  sigaction(sig, &g_previous[sig], nullptr);
  // SA_NODEFER leaves the signal unblocked during the handler, so this takes effect at once under
  // the disposition just restored.
  raise(sig);
}

void on_terminate() {
  std::string message = "non-string panic payload";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      // Rethrowing lets the catch clauses sort the payload by type; one of any other type keeps
      // the initial text.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (const std::string& s) {
      message = s;
    } catch (const char* s) {
      message = s;
    } catch (...) {
    }
  } else {
    message = "terminate called without an active exception";
  }
  log_panic(message, "<terminate>:0:0");
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string panic_message_field(std::string_view message) {
  std::size_t chars = 0, i = 0;
  while (i < message.size() && chars < 300) {
    const auto c = static_cast<unsigned char>(message[i]);
    // The lead byte gives the length of the UTF-8 sequence, so the cut does not split a
    // well-formed character. A sequence broken off at the end can carry i past the size, hence the
    // min below.
    i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  return std::string(message.substr(0, std::min(i, message.size())));
}

std::string panic_location_field(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

void log_panic(std::string_view message, std::string_view location) {
  // Set before logging, so that a fatal signal during the write adds no record of its own.
  g_recorded = true;
  log_diag_event(DiagLevel::error, "panic",
                 json::Object{{"location", location}, {"message", panic_message_field(message)}});
}

void install_panic_hook() {
  // A second pass would save these hooks as their own predecessors, and chaining would never end.
  if (g_installed.exchange(true)) return;
  const std::string file = (diag_log_folder() / "desktop.jsonl").string();
  // Filled before the handlers go in; the array starts zeroed, so its last byte remains a
  // terminator.
  std::strncpy(g_log_file, file.c_str(), sizeof g_log_file - 1);
  g_previous_terminate = std::set_terminate(on_terminate);
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, &g_previous[sig]);
  }
}

[[noreturn]] void panic(std::string_view message, std::source_location where) {
  log_panic(message, panic_location_field(where));
  std::abort();
}

}  // namespace vanto
