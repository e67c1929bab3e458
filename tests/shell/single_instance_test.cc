/*
 * Tests the claim that lets one process own a data folder: a lock on instance.lock, a record in
 * instance.json with port, token and pid, and a loopback exchange in which "WAKE" with the token
 * is answered by "OK". The cases build up from the record's text, through the probe facing a
 * FakeInstance and the real listener facing raw sockets, to real processes run by Child. A claim
 * or a held lock lasts only as long as the object that owns it, so tests keep these in named
 * variables until their last check.
 */
#include "shell/single_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_port.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program; Child hands it to posix_spawn so that the child
// inherits the environment.
extern char** environ;

namespace vanto {
namespace {

using namespace std::chrono_literals;
using testing::loopback;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";  // the form the program writes
using testing::TempDir;

// ---- loopback helpers ----

int loopback_socket() {
  // Close-on-exec keeps these sockets out of the processes Child starts, where an inherited
  // listener would keep its port open after the test had closed it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  return fd;
}

// A port on which nothing listens (bound once, then closed).
std::uint16_t dead_port() {
  fileio::File s(loopback_socket());
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. The File closes
  // the socket on return.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("bind failed");
  }
  return ntohs(a.sin_port);
}

// Connects, sends `bytes` (then ends its side when `half_close`), and
// returns everything received until the peer closes or 3 s have passed.
std::string exchange(std::uint16_t port, std::string_view bytes, bool half_close) {
  fileio::File s(loopback_socket());
  const sockaddr_in a = loopback(port);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("refused");
  // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
  // the whole test program.
  if (!bytes.empty() &&
      ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("send failed");
  }
  // Ends only the sending side: the server sees the end of input, while its reply can still be
  // received.
  if (half_close) ::shutdown(s.fd(), SHUT_WR);
  std::string got;
  for (;;) {
    pollfd p{s.fd(), POLLIN, 0};
    // The limit is per wait and starts again after received data. On a timeout the text so far is
    // returned, so silence and a close without a reply both give an empty string.
    if (::poll(&p, 1, 3000) <= 0) break;
    char buf[256];
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;  // closed, or reset when the server left bytes unread
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A stand-in for a running instance: accepts connections one by one,
// keeps the request line of each, answers `reply`, then closes (or, with
// `hold`, waits for the client to give up).
class FakeInstance {
 public:
  // The socket is listening and port_ is set before the thread starts, so record() and connections
  // work as soon as the constructor returns. With port 0 each fake gets a port of its own.
  explicit FakeInstance(std::string reply, bool hold = false) : reply_(std::move(reply)), hold_(hold) {
    listener_ = fileio::File(loopback_socket());
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_.fd(), 8) != 0 ||
        ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("listen failed");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeInstance() {
    // The flag has to be set before the join, since serve() leaves its loops only on seeing it.
    // Destroying a thread that was not joined would end the program.
    stop_ = true;
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // An instance.json naming this listener.
  std::string record(std::string_view token = kToken) const {
    return instance_info_text(InstanceInfo{port_, std::string(token), 1});
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      // Waits in steps of 20 ms and not in a blocking accept, so that stop_ is noticed even if
      // nobody connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      fileio::File conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn.is_open()) continue;
      std::string line;
      char c;
      // Reading one byte at a time stops exactly at the line feed. The 256 limit ends a line that
      // never has one, and a client that closes early leaves a partial line, which is recorded as
      // it is.
      while (line.size() < 256 && ::recv(conn.fd(), &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
      }
      {
        // Recorded before the reply goes out, so a client that has its answer can rely on
        // requests() containing its line. The lock is dropped before sending.
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      ::send(conn.fd(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
      if (hold_) {
        pollfd q{conn.fd(), POLLIN, 0};
        // Poll gives 0 while the client is quiet and a nonzero result once it closes or sends
        // more, which ends the hold.
        while (!stop_ && ::poll(&q, 1, 20) == 0) {
        }
      }
    }
  }

  std::string reply_;
  bool hold_;
  fileio::File listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Mutable so that the const requests() can lock it while the serving thread appends.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::thread thread_;
};

// ---- the record ----

TEST(SingleInstanceInfo, IsWrittenCompactInPortTokenPidOrder) {
  EXPECT_EQ(instance_info_text(InstanceInfo{8123, "0123456789abcdef0123456789abcdef", 4242}),
            R"({"port":8123,"token":"0123456789abcdef0123456789abcdef","pid":4242})");
}

TEST(SingleInstanceInfo, ReadsOnlyCompleteRecordsThatFitTheirWidths) {
  struct Case {
    const char* text;
    const char* error;  // null: reads as {1, "t", 2}
  };
  // Field order is free and unknown fields are ignored. The column tells how far reading had come:
  // a missing field is noticed at the closing brace, column 22, a duplicate at the end of the
  // second key, column 16, and a number too large at its last digit, such as column 13 for 65536.
  const Case cases[] = {
      {R"({"pid":2,"token":"t","port":1})", nullptr},
      {R"({"port":1,"token":"t","pid":2,"extra":true})", nullptr},
      {R"({"port":1,"token":"t"})", "missing field `pid` at line 1 column 22"},
      {R"({"port":1,"port":1,"token":"t","pid":2})", "duplicate field `port` at line 1 column 16"},
      {R"({"port":65536,"token":"t","pid":2})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
      {R"({"port":1,"token":"t","pid":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
      {R"({"port":1,"token":7,"pid":2})", "invalid type: integer `7`, expected a string at line 1 column 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = json::read_text<InstanceInfo>(c.text);
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, (InstanceInfo{1, "t", 2}));
    }
  }
}

// ---- the probe ----

constexpr ProbeLimits kFastProbe{400ms, 150ms};

TEST(SingleInstanceProbe, AnswerCountsOnlyWhenItsFirstLineTrimmedIsOK) {
  struct Case {
    const char* name;
    std::string reply;
    bool hold;  // keep the connection open after replying
    bool answered;
  };
  // At most 64 bytes of a reply are looked at. "OK" and 62 spaces fill these exactly, so the 36
  // x's behind them are never seen and the trimmed line is OK. The cases with hold leave the
  // connection open, so the probe has to stop by its own limits.
  const Case cases[] = {
      {"OK and a line feed", "OK\n", false, true},
      {"OK with CR LF", "OK\r\n", false, true},
      {"OK in spaces", "  OK \n", false, true},
      {"OK, closed without a line feed", "OK", false, true},
      {"only the first line counts", "OK\nmore\n", false, true},
      {"lower case", "ok\n", false, false},
      {"another word", "NO\n", false, false},
      {"closed without a word", "", false, false},
      {"silence", "", true, false},
      {"100 bytes without a line feed", std::string(100, 'x'), true, false},
      {"cut at 64 bytes", "OK" + std::string(62, ' ') + std::string(36, 'x'), true, true},
      {"not UTF-8", "OK\xff\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeInstance fake(c.reply, c.hold);
    // The fake comes first because its record names the port it was given.
    testing::write_all(dir / "instance.json", fake.record());
    EXPECT_EQ(probe_running_instance(dir / "instance.json", kFastProbe), c.answered);
    // Exactly one request, whatever the reply: a refusal is not retried inside the probe. It also
    // shows that the token is sent as recorded and ended by a line feed.
    EXPECT_EQ(fake.requests(), std::vector<std::string>{"WAKE " + std::string(kToken) + "\n"});
  }
}

TEST(SingleInstanceProbe, SilenceEndsAfterTheReadLimit) {
  TempDir dir;
  FakeInstance fake("", true);
  testing::write_all(dir / "instance.json", fake.record());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_running_instance(dir / "instance.json", kFastProbe));
  const auto took = std::chrono::steady_clock::now() - start;
  // The read limit is 150 ms; 10 ms of slack allows for timer rounding. The upper bound is loose
  // so that a busy machine does not fail the test.
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 2s);
}

TEST(SingleInstanceProbe, UnusableRecordsGiveFalseWithoutConnecting) {
  // A live listener that would answer OK: if the probe connected in spite of a bad record, its
  // request would show up in the final check.
  FakeInstance fake("OK\n");
  const std::string port = std::to_string(fake.port());
  const std::optional<std::string> records[] = {
      std::nullopt,  // no file
      "",
      "not json",
      R"({"port":)" + port + R"(,"token":"t"})",
      R"({"port":)" + port + R"(,"port":)" + port + R"(,"token":"t","pid":1})",
      R"({"port":)" + port + R"(,"token":"","pid":1})",
      R"({"port":0,"token":"t","pid":1})",
      R"({"port":)" + port + R"(,"token":"t","pid":-1})",
  };
  for (const auto& record : records) {
    SCOPED_TRACE(record.value_or("(no file)"));
    TempDir dir;
    // The empty optional writes nothing, which is the case without a file; an empty string makes
    // an empty file.
    if (record) testing::write_all(dir / "instance.json", *record);
    EXPECT_FALSE(probe_running_instance(dir / "instance.json", kFastProbe));
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(SingleInstanceProbe, HostileRecordsAreRefusedWithoutConnecting) {
  FakeInstance fake("OK\n");
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> set_up;  // makes instance.json
  };
  const std::string outside_record = fake.record();
  // These are refused for different reasons. A line break in the token would add a second line to
  // the request. The padded record is still valid JSON, so only its size rules it out. A FIFO
  // without a writer would block an ordinary open for reading, which is why the time is checked
  // too.
  const Case cases[] = {
      {"a token with CR LF and another line",
       [&](const auto& p) { testing::write_all(p, fake.record(std::string(kToken) + "\r\nQUIT")); }},
      {"a token in upper case",
       [&](const auto& p) { testing::write_all(p, fake.record("0123456789ABCDEF0123456789ABCDEF")); }},
      {"a token one digit short",
       [&](const auto& p) { testing::write_all(p, fake.record(std::string(kToken).substr(1))); }},
      {"a record padded past 4096 bytes",
       [&](const auto& p) { testing::write_all(p, fake.record() + std::string(5000, ' ')); }},
      {"a FIFO", [&](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [&](const auto& p) { std::filesystem::create_directory(p); }},
      {"a link to a good record",
       [&](const auto& p) {
         // The link's target holds the fake's own good record, so following the link would lead to
         // an answer; only refusing links gives false.
         testing::write_all(p.parent_path() / "elsewhere.json", outside_record);
         std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for every case, since a FIFO, folder or link left at this path would get in the
    // way of the next one.
    TempDir dir;
    c.set_up(dir / "instance.json");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_running_instance(dir / "instance.json", kFastProbe));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "never waits on the file";
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(SingleInstanceProbe, NothingListeningIsFalse) {
  TempDir dir;
  testing::write_all(dir / "instance.json", instance_info_text(InstanceInfo{dead_port(), "t", 1}));
  EXPECT_FALSE(probe_running_instance(dir / "instance.json"));
}

// ---- the guard in this process ----

constexpr SingleInstanceOptions kFast{kFastProbe, 20ms, 150ms};

// Throws in place of ASSERT, which cannot be used in a function that returns a value. The guard is
// moved out to the caller, who then holds the claim; letting go of the result gives up the folder.
InstanceGuard take_first(const std::filesystem::path& dir, std::function<void()> on_wake = {}) {
  auto claim = acquire_single_instance(dir, std::move(on_wake), kFast);
  if (!claim) throw std::runtime_error(claim.error());
  if (!std::holds_alternative<InstanceGuard>(*claim)) throw std::runtime_error("not the first instance");
  return std::move(std::get<InstanceGuard>(*claim));
}

// instance.lock locked through a descriptor of our own, as another process would.
fileio::File hold_lock(const std::filesystem::path& dir) {
  // flock belongs to the open file description, so a second open conflicts with the first even
  // inside one process. The lock goes when the returned File is closed, so callers must keep it.
  auto f = fileio::open_file(dir / "instance.lock", O_RDWR | O_CREAT, 0666);
  if (!f || ::flock(f->fd(), LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("could not lock");
  return std::move(*f);
}

bool lock_is_free(const std::filesystem::path& dir) {
  // Without O_CREAT a missing lock file counts as not free. LOCK_NB makes the attempt return at
  // once, and a lock gained here is dropped again when the File closes on return.
  auto f = fileio::open_file(dir / "instance.lock", O_RDWR);
  return f && ::flock(f->fd(), LOCK_EX | LOCK_NB) == 0;
}

TEST(SingleInstanceLock, FirstInstancePublishesPortTokenAndPidPrivately) {
  TempDir dir;
  InstanceGuard guard = take_first(dir.path());
  ASSERT_NE(guard.port(), 0);
  const std::string text = testing::read_all(dir / "instance.json");
  // The whole text has to match: no spaces, fixed field order and a token of 32 lower-case hex
  // digits, the form the probe insists on.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"port":\d+,"token":"[0-9a-f]{32}","pid":\d+\})"))) << text;
  auto info = json::read_text<InstanceInfo>(text);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->port, guard.port());
  EXPECT_EQ(info->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(testing::mode_of(dir / "instance.json"), 0600u);
  // The exact list also shows that no instance.json.tmp is left behind.
  EXPECT_EQ(testing::list_names(dir.path()), (std::vector<std::string>{"instance.json", "instance.lock"}));
  EXPECT_FALSE(lock_is_free(dir.path()));

  // Every start makes a token of its own.
  TempDir other;
  // Needs another folder because the first guard still holds the lock on its own.
  InstanceGuard second = take_first(other.path());
  EXPECT_NE(json::read_text<InstanceInfo>(testing::read_all(other / "instance.json"))->token, info->token);
}

TEST(SingleInstanceLock, ALeftoverTemporaryDoesNotWidenTheRecordsMode) {
  TempDir dir;
  // The mode given to open applies only to a file it creates. Writing into this leftover and
  // renaming it would therefore publish the token with mode 0644.
  testing::write_all(dir / "instance.json.tmp", "old");
  ::chmod((dir / "instance.json.tmp").c_str(), 0644);
  InstanceGuard guard = take_first(dir.path());
  EXPECT_EQ(testing::mode_of(dir / "instance.json"), 0600u);
}

TEST(SingleInstanceListener, OnlyTheExactTrimmedWakeLineIsAnswered) {
  TempDir dir;
  // Atomic because the listener's thread raises it while the test reads it; shared so that the
  // callback's copy keeps it alive.
  auto wakes = std::make_shared<std::atomic<int>>(0);
  InstanceGuard guard = take_first(dir.path(), [wakes] { ++*wakes; });
  const std::string token = json::read_text<InstanceInfo>(testing::read_all(dir / "instance.json"))->token;
  std::string wrong = token;
  // Changes one digit to another valid hex digit, so the token keeps its form and only the
  // comparison can refuse it.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* name;
    std::string sent;
    bool half_close;
    bool answered;
  };
  // The listener looks at 128 bytes at most. "WAKE " and the token take 37, so 91 spaces fill the
  // limit and the x's behind them go unseen: the trimmed line matches. With 163 x's straight after
  // the token, the first 128 bytes do not match.
  const Case cases[] = {
      {"the line", "WAKE " + token + "\n", false, true},
      {"with CR LF", "WAKE " + token + "\r\n", false, true},
      {"in spaces", "  WAKE " + token + " \t\n", false, true},
      {"closed before a line feed", "WAKE " + token, true, true},
      {"more after the line", "WAKE " + token + "\nWAKE x\n", false, true},
      {"a wrong token", "WAKE " + wrong + "\n", false, false},
      {"the token alone", token + "\n", false, false},
      {"lower case", "wake " + token + "\n", false, false},
      {"200 bytes without a line feed", "WAKE " + token + std::string(163, 'x'), false, false},
      {"cut at 128 bytes", "WAKE " + token + std::string(91, ' ') + std::string(72, 'x'), false, true},
      {"not UTF-8", "WAKE " + token + "\xff\n", false, false},
      {"an empty connection", "", true, false},
      {"silence", "", false, false},
  };
  int answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(guard.port(), c.sent, c.half_close), c.answered ? "OK\n" : "");
    // The connection closes after on_wake has run.
    answered += c.answered;
    // Compared after every case with the running total, so a refused line that still woke the
    // program shows up at once, as does a line that woke it twice.
    EXPECT_EQ(wakes->load(), answered);
  }
}

TEST(SingleInstanceLock, HeldLockEndsAfterFourSilentProbesAndFourPauses) {
  TempDir dir;
  fileio::File held = hold_lock(dir.path());
  // It listens but answers the wrong word, so every probe reaches it and fails, and the requests
  // count the probes.
  FakeInstance fake("NO\n");
  testing::write_all(dir / "instance.json", fake.record());
  const auto start = std::chrono::steady_clock::now();
  auto claim = acquire_single_instance(dir.path(), {}, kFast);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<AnotherInstanceRuns>(*claim));
  EXPECT_EQ(fake.requests().size(), 4u);
  EXPECT_GE(took, 4 * kFast.probe_pause);
  // The process that loses must not overwrite the record, or later starts could no longer reach
  // the one that runs.
  EXPECT_EQ(testing::read_all(dir / "instance.json"), fake.record()) << "the running instance's record stays";
}

TEST(SingleInstanceLock, HeldLockEndsAtTheFirstAnswer) {
  TempDir dir;
  fileio::File held = hold_lock(dir.path());
  FakeInstance fake("OK\n");
  testing::write_all(dir / "instance.json", fake.record());
  auto claim = acquire_single_instance(dir.path(), {}, kFast);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<AnotherInstanceRuns>(*claim));
  // Only the first of the possible four probes is used; an answer ends the start without further
  // pauses.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(SingleInstanceLock, HeldLockWithoutARecordStillEndsTheStart) {
  TempDir dir;
  fileio::File held = hold_lock(dir.path());
  // With no record nobody can be woken, yet the held lock alone decides the result. The loser
  // leaves no record of its own either.
  auto claim = acquire_single_instance(dir.path(), {}, kFast);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<AnotherInstanceRuns>(*claim));
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.json"));
}

TEST(SingleInstanceLock, LinksInPlaceOfItsFilesAreNotFollowed) {
  for (const char* name : {"instance.lock", "instance.json.tmp"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    // The target does not exist, so an open that followed the link and was allowed to create would
    // make it, outside the data folder. That is what the last check looks for.
    std::filesystem::create_symlink(dir / "target", dir / "data" / name);
    auto claim = acquire_single_instance(dir / "data", {}, kFast);
    // A link in place of the lock file ends the start with an error, while one in place of the
    // temporary does not stop it.
    if (std::string_view(name) == "instance.lock") {
      ASSERT_FALSE(claim);
      EXPECT_EQ(claim.error(), "Not a regular file");
    } else {
      EXPECT_TRUE(claim) << claim.error();
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "target")))
        << "the link's target was made";
  }
}

TEST(SingleInstanceLock, LockFileThatCannotBeOpenedIsTheSystemsError) {
  TempDir dir;
  // The folder is not created on demand: a missing one comes back as an error and is not mistaken
  // for a running instance.
  auto claim = acquire_single_instance(dir / "missing", {}, kFast);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), "No such file or directory");
}

TEST(SingleInstanceLock, ReleaseActsOnceAndFreesEverything) {
  TempDir dir;
  SingleInstanceGuard state(take_first(dir.path()));
  // Read now because the release empties state.guard.
  const std::uint16_t port = state.guard->port();
  release_single_instance(state);
  EXPECT_FALSE(state.guard);
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.json"));
  // The lock file itself stays; only the lock on it is given up, as the next line shows.
  EXPECT_TRUE(std::filesystem::exists(dir / "instance.lock"));
  EXPECT_TRUE(lock_is_free(dir.path()));
  release_single_instance(state);  // nothing left to release

  // The listener thread saw the flag and closed its socket.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    // A socket that has connected cannot be used for another try, so every round takes a new one.
    // Connecting still succeeds until the listener thread has closed its socket, which can be
    // shortly after the release returns.
    fileio::File s(loopback_socket());
    const sockaddr_in a = loopback(port);
    closed = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0;
    if (!closed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(closed);

  // The folder can be taken again, by this process or the next.
  SingleInstanceGuard again(take_first(dir.path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "instance.json"));
}

// There is no call to release here: leaving the inner block has to remove the record and free the
// lock.
TEST(SingleInstanceLock, DestroyingTheStateReleasesIt) {
  TempDir dir;
  { SingleInstanceGuard state(take_first(dir.path())); }
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.json"));
  EXPECT_TRUE(lock_is_free(dir.path()));
}

// ---- two real processes ----

// instance_child on a data folder, read line by line.
class Child {
 public:
  explicit Child(const std::filesystem::path& data_dir) {
    int in[2], out[2];
    // Close-on-exec leaves the child only the copies made by dup2, which do not carry the flag.
    // Otherwise a second child could inherit the write end of the first one's input, and closing
    // it in finish() would no longer end that input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string dir = data_dir.string();
    const char* argv[] = {VANTO_INSTANCE_CHILD_PATH, dir.c_str(), nullptr};
    const int rc =
        ::posix_spawn(&pid_, VANTO_INSTANCE_CHILD_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed on this side, so that reading reports the end once the child is
    // gone. The remaining ends get owners before rc is checked, because a throwing constructor
    // runs no destructor of Child but does close its File members.
    to_child_ = fileio::File(in[1]);
    from_child_ = fileio::File(out[0]);
    if (rc != 0) throw std::runtime_error("could not start instance_child");
  }
  ~Child() {
    // A set status_ means that the child was already waited for; its pid may by then belong to
    // another process and must not be signalled.
    if (!status_) {
      ::kill(pid_, SIGKILL);
      finish();
    }
  }

  pid_t pid() const { return pid_; }

  // The next line, or "(none)" after `timeout`.
  std::string line(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is searched before reading, since one read can bring several lines and the rest
      // must be kept for the next call.
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string l = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return l;
      }
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not of 0, which would spin
      // until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "(none)";
      pollfd p{from_child_.fd(), POLLIN, 0};
      // A timeout or an interrupted wait goes round again, where the deadline decides.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(from_child_.fd(), buf, sizeof buf);
      // The child has closed its output, usually by ending. Text without a final line feed stays
      // in the buffer and is not returned.
      if (n <= 0) return "(ended)";
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view l) { (void)fileio::write_all(to_child_.fd(), std::string(l) + "\n"); }
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so the child does no clean-up and its record stays. Waiting here
    // ensures that it is gone, with its lock and port, before the test goes on.
    finish();
  }
  // Ends the input and waits: the exit status.
  int finish() {
    // A child can be waited for only once, so the result is kept and later calls return it. The
    // input is closed before the wait, because the child is expected to end on that.
    if (status_) return *status_;
    (void)to_child_.close();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Follows the shell's convention: a normal end gives the exit code, and an end by signal 128
    // plus its number, so SIGKILL gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
  }

 private:
  pid_t pid_ = -1;
  fileio::File to_child_;
  fileio::File from_child_;
  std::string buffer_;
  std::optional<int> status_;
};

TEST(SingleInstanceProcesses, ASecondStartWakesTheFirstAndEnds) {
  TempDir dir;
  Child first(dir.path());
  // Waiting for this line settles who is first; started together, either child could win the lock.
  ASSERT_EQ(first.line(), "acquired");
  Child second(dir.path());
  EXPECT_EQ(second.line(), "another instance");
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(first.line(), "woken");
  EXPECT_EQ(first.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.json")) << "an orderly end removes the record";
}

TEST(SingleInstanceProcesses, ARecordLeftByACrashDoesNotStopTheNextStart) {
  TempDir dir;
  Child crashed(dir.path());
  ASSERT_EQ(crashed.line(), "acquired");
  const std::string stale = testing::read_all(dir / "instance.json");
  crashed.kill_hard();
  // Confirms that the crash really left the record, without which the rest would prove nothing.
  ASSERT_EQ(testing::read_all(dir / "instance.json"), stale);
  EXPECT_FALSE(probe_running_instance(dir / "instance.json")) << "its port is dead";

  Child next(dir.path());
  // The kernel dropped the lock when the crashed process died, so the leftover record alone does
  // not stop this start, and it is replaced.
  EXPECT_EQ(next.line(), "acquired");
  auto info = json::read_text<InstanceInfo>(testing::read_all(dir / "instance.json"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->pid, static_cast<std::uint32_t>(next.pid()));
  EXPECT_NE(info->token, json::read_text<InstanceInfo>(stale)->token);
  // The probe from this process is answered through the new record, and the child reports the wake
  // on its output.
  EXPECT_TRUE(probe_running_instance(dir / "instance.json"));
  EXPECT_EQ(next.line(), "woken");
}

TEST(SingleInstanceProcesses, AfterAReleaseTheNextStartRunsAsFirst) {
  TempDir dir;
  Child first(dir.path());
  ASSERT_EQ(first.line(), "acquired");
  first.send("release");  // twice, in the child
  // The second start must wait for this line, since the lock may still be held before it.
  EXPECT_EQ(first.line(), "released");
  Child second(dir.path());
  EXPECT_EQ(second.line(), "acquired");
  // A short limit, because the expected outcome is that nothing comes. The first child is still
  // running here, so it is its release and not its end that let the second start.
  EXPECT_EQ(first.line(200ms), "(none)") << "nothing wakes a released instance";
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
}

}  // namespace
}  // namespace vanto
