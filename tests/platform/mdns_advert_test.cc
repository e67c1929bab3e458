// The advert against a real Avahi daemon, never on the machine's own
// network: the test process enters a network and a mount namespace of its
// own before any thread starts. There it starts a private system bus and a
// daemon bound to one end of a veth pair; the other end lies in a second
// namespace, where a Python mDNS client browses without any daemon and,
// where a test needs one, another Avahi daemon holds names like another
// machine of the hall would.
#include "platform/mdns/mdns_advert.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "local_server/lan_advert.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Why the namespaces could not be made; empty inside them.
std::string g_no_namespace;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string enter_private_namespaces() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return errno_text("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno_text("mount --make-rprivate /");
  // The daemon keeps its pid file and socket in /run/avahi-daemon.
  if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return errno_text("mount /run");
  if (mkdir("/run/avahi-daemon", 0755) != 0) return errno_text("mkdir /run/avahi-daemon");
  // The machine's own static services stay out of the test's network.
  if (fs::is_directory("/etc/avahi/services") && mount("tmpfs", "/etc/avahi/services", "tmpfs", 0, "mode=0755") != 0)
    return errno_text("mount /etc/avahi/services");
  return {};
}

// A child process; killed (TERM, then KILL) and reaped when dropped, and
// killed by the system should this process die first.
class Child {
 public:
  Child() = default;
  Child(std::vector<std::string> argv, const fs::path& output) {
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child& operator=(Child&& o) noexcept {
    stop();
    pid_ = std::exchange(o.pid_, -1);
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    pclose(f);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

bool wait_until(auto done, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string bus_config(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// libdbus reads the system bus address once per process, so every bus of
// this process listens on the one socket that main names.
fs::path g_bus_socket;

// A private system bus on `socket`, its files in `dir` named after it.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir, fs::path socket = g_bus_socket) : socket_(std::move(socket)) {
    fs::remove(socket_);
    const fs::path config = dir / (socket_.filename().string() + ".conf");
    testing::write_all(config, bus_config(socket_));
    daemon_ = Child({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"},
                    dir / (socket_.filename().string() + ".log"));
    ready_ = wait_until([&] { return fs::exists(socket_); });
  }
  ~PrivateBus() { stop(); }
  bool ready() const { return ready_; }
  void stop() {
    daemon_.stop();
    fs::remove(socket_);
  }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  Child daemon_;
  bool ready_ = false;
};

constexpr const char* kOurAddress = "10.77.0.1";
constexpr const char* kPeerAddress = "10.77.0.2";

// The daemon on eth0 (10.77.0.1/24) of the test's namespace; its peer
// eth1 (10.77.0.2/24) lies in a namespace of its own.
class MdnsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_no_namespace.empty()) GTEST_SKIP() << "no private network namespace (" << g_no_namespace << ")";
    peer_ = Child({"unshare", "-n", "sleep", "600"}, dir_ / "peer.log");
    const std::string own = fs::read_symlink("/proc/self/ns/net");
    ASSERT_TRUE(wait_until([&] {
      std::error_code ec;
      const fs::path ns = fs::read_symlink("/proc/" + std::to_string(peer_.pid()) + "/ns/net", ec);
      return !ec && ns.string() != own;
    })) << "the peer's namespace did not appear";
    const std::string pid = std::to_string(peer_.pid());
    ASSERT_TRUE(shell("ip link add eth0 type veth peer name eth1 netns " + pid + " && ip addr add " + kOurAddress +
                      "/24 dev eth0 && ip link set eth0 up"));
    ASSERT_TRUE(shell(in_peer("sh -c 'ip link set lo up && ip addr add " + std::string(kPeerAddress) +
                              "/24 dev eth1 && ip link set eth1 up && ip route add 224.0.0.0/4 dev eth1'")));

    bus_ = std::make_unique<PrivateBus>(dir_.path());
    ASSERT_TRUE(bus_->ready()) << testing::read_all(dir_ / "bus.log");
    avahi_ = Child({"avahi-daemon", "-f", daemon_config("avahi.conf", "vanto-test", "eth0"), "--no-drop-root",
                    "--no-chroot", "--no-rlimits", "--no-proc-title"},
                   dir_ / "avahi.log");
    ASSERT_TRUE(wait_until([&] { return testing::read_all(dir_ / "avahi.log").contains("Server startup complete"); }))
        << testing::read_all(dir_ / "avahi.log");
  }

  std::string daemon_config(const std::string& name, const std::string& host, const std::string& interface) {
    testing::write_all(dir_ / name, "[server]\nhost-name=" + host +
                                        "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface +
                                        "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\n"
                                        "publish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n"
                                        "publish-domain=no\n");
    return (dir_ / name).string();
  }

  // Another machine of the hall: its own bus and Avahi daemon on eth1, with
  // a mount namespace of its own for the daemon's /run/avahi-daemon.
  void start_peer_daemon() {
    peer_bus_ = std::make_unique<PrivateBus>(dir_.path(), dir_ / "peer_bus_socket");
    ASSERT_TRUE(peer_bus_->ready());
    const std::string config = daemon_config("peer-avahi.conf", "peer-host", "eth1");
    peer_avahi_ = Child({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + peer_bus_->address(), "nsenter",
                         "--net=/proc/" + std::to_string(peer_.pid()) + "/ns/net", "unshare", "-m", "sh", "-c",
                         "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + config +
                             " --no-drop-root --no-chroot --no-rlimits --no-proc-title"},
                        dir_ / "peer-avahi.log");
    ASSERT_TRUE(wait_until([&] {
      return testing::read_all(dir_ / "peer-avahi.log").contains("Server startup complete");
    })) << testing::read_all(dir_ / "peer-avahi.log");
  }

  // avahi-publish on the other machine; waits until its name is established.
  Child peer_publish(std::vector<std::string> args, const fs::path& log) {
    args.insert(args.begin(), {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + peer_bus_->address(), "avahi-publish"});
    Child c(std::move(args), log);
    EXPECT_TRUE(wait_until([&] { return testing::read_all(log).contains("Established under name"); }))
        << testing::read_all(log);
    return c;
  }

  std::string in_peer(const std::string& command) const {
    return "nsenter --net=/proc/" + std::to_string(peer_.pid()) + "/ns/net " + command;
  }

  // What the peer finds of `type`: one line per instance (see mdns_peer.py).
  std::vector<std::string> browse(const std::string& type = "_http._tcp.local.") {
    return lines_of(capture(in_peer(std::string("/usr/bin/python3 ") + VANTO_MDNS_PEER + " " + type + " 1.5")));
  }

  testing::TempDir dir_;
  Child peer_;
  std::unique_ptr<PrivateBus> bus_;
  Child avahi_;
  std::unique_ptr<PrivateBus> peer_bus_;
  Child peer_avahi_;
};

std::string line(const std::string& name, const std::string& host, int port, const std::string& addresses,
                 const std::string& txt) {
  return name + "\t" + host + "\t" + std::to_string(port) + "\t" + addresses + "\t" + txt;
}

TEST_F(MdnsNetwork, LanServerIsFoundWithItsTxtAndAddressUntilWithdrawn) {
  auto advert = advertise_lan_server_mdns(50180, "Coupe d'Été");
  ASSERT_TRUE(advert) << advert.error();
  EXPECT_EQ(advert->instance_name(), "vanto");
  EXPECT_EQ(advert->host_name(), "vanto-hub.local");
  EXPECT_EQ(advert->full_name(), "vanto._http._tcp.local.");
  EXPECT_EQ(browse(), std::vector<std::string>{line("vanto._http._tcp.local.", "vanto-hub.local.", 50180, kOurAddress,
                                                    "app=vanto.example|competition=Coupe d'Été")});

  mdns::stop_mdns_advert(std::move(*advert));
  EXPECT_EQ(browse(), std::vector<std::string>{});
}

TEST_F(MdnsNetwork, ReannounceCarriesTheNewAddressOnly) {
  auto advert = mdns::publish(lan_server_service(50181, "", {kOurAddress}));
  ASSERT_TRUE(advert) << advert.error();
  ASSERT_TRUE(shell("ip addr add 10.77.0.3/24 dev eth0"));
  ASSERT_TRUE(advert->reannounce({"10.77.0.3"}));
  EXPECT_EQ(browse(), std::vector<std::string>{line("vanto._http._tcp.local.", "vanto-hub.local.", 50181, "10.77.0.3",
                                                    "app=vanto.example|competition=")});
}

TEST_F(MdnsNetwork, SameNamesTwiceAreBothRegisteredUnderDifferentNames) {
  // Two adverts of the same names on one machine, each its own responder:
  // the second service is renamed by the daemon's rule. The host name stays
  // shared: both adverts' address records are this machine's, which the
  // daemon holds no conflict (unlike another host's, below).
  auto first = mdns::publish(lan_server_service(50180, "A", {kOurAddress}));
  auto second = mdns::publish(lan_server_service(50190, "B", {kOurAddress}));
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->instance_name(), "vanto");
  EXPECT_EQ(second->instance_name(), "vanto #2");
  EXPECT_EQ(second->full_name(), "vanto #2._http._tcp.local.");
  EXPECT_EQ(second->host_name(), "vanto-hub.local");
  EXPECT_EQ(
      browse(),
      (std::vector<std::string>{
          line("vanto #2._http._tcp.local.", "vanto-hub.local.", 50190, kOurAddress, "app=vanto.example|competition=B"),
          line("vanto._http._tcp.local.", "vanto-hub.local.", 50180, kOurAddress, "app=vanto.example|competition=A"),
      }));

  // Withdrawing one leaves the other announced, its host's address included.
  mdns::stop_mdns_advert(std::move(*first));
  EXPECT_EQ(browse(), std::vector<std::string>{line("vanto #2._http._tcp.local.", "vanto-hub.local.", 50190,
                                                    kOurAddress, "app=vanto.example|competition=B")});
}

TEST_F(MdnsNetwork, NamesHeldByAnotherHostAreTakenUnderTheirAlternatives) {
  start_peer_daemon();
  // Only the name that is taken changes.
  struct Case {
    const char* peer_instance;
    const char* peer_host;
    const char* instance;
    const char* host;
  } const cases[] = {
      {"vanto", "vanto-hub.local", "vanto #2", "vanto-hub-2.local"},
      {"other", "vanto-hub.local", "vanto", "vanto-hub-2.local"},
      {"vanto", "other.local", "vanto #2", "vanto-hub.local"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer_instance) + " on " + c.peer_host);
    const std::string k = std::to_string(++n);
    Child service = peer_publish({"-s", "-H", c.peer_host, c.peer_instance, "_http._tcp", "8080", "app=peer"},
                                 dir_ / ("peer-service" + k + ".log"));
    Child address = peer_publish({"-a", "-R", c.peer_host, kPeerAddress}, dir_ / ("peer-address" + k + ".log"));

    auto advert = advertise_lan_server_mdns(50180, "Final");
    ASSERT_TRUE(advert) << advert.error();
    EXPECT_EQ(advert->instance_name(), c.instance);
    EXPECT_EQ(advert->host_name(), c.host);
    const auto found = browse();
    EXPECT_NE(std::find(found.begin(), found.end(),
                        line(std::string(c.instance) + "._http._tcp.local.", std::string(c.host) + ".", 50180,
                             kOurAddress, "app=vanto.example|competition=Final")),
              found.end())
        << ::testing::PrintToString(found);
    mdns::stop_mdns_advert(std::move(*advert));
  }
}

TEST_F(MdnsNetwork, ReadvertiseWithdrawsTheOldAdvertFirst) {
  Runtime rt(1, 1);
  std::promise<std::optional<MdnsAdvert>> out;
  auto task = [&]() -> asio::awaitable<void> {
    auto [advert, addresses] = co_await advertise_lan_server_job(rt, 50180, "Old");
    auto renewed = co_await readvertise_lan_server_job(rt, std::move(advert), 50180, "New");
    out.set_value(std::move(renewed));
  };
  rt.spawn(task());
  auto renewed = out.get_future().get();
  ASSERT_TRUE(renewed);
  // Same names: the old registration was gone before the new one probed.
  EXPECT_EQ(renewed->instance_name(), "vanto");
  EXPECT_EQ(renewed->host_name(), "vanto-hub.local");
  EXPECT_EQ(browse(), std::vector<std::string>{line("vanto._http._tcp.local.", "vanto-hub.local.", 50180, kOurAddress,
                                                    "app=vanto.example|competition=New")});
}

// No network is needed here: nothing answers on the bus.
TEST(MdnsAdvert, FailsQuietlyAndQuicklyWithoutTheDaemon) {
  testing::TempDir dir;
  PrivateBus bus(dir.path());
  ASSERT_TRUE(bus.ready());
  for (const char* situation : {"a bus without the daemon", "no bus at all"}) {
    SCOPED_TRACE(situation);
    const auto start = std::chrono::steady_clock::now();
    auto advert = advertise_lan_server_mdns(50180, "X");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_FALSE(advert);
    EXPECT_TRUE(advert.error().starts_with("The mDNS daemon is not reachable: ")) << advert.error();
    bus.stop();
  }
}

TEST(MdnsAdvert, RecordsThatCannotBeBuiltAreRefusedBeforeTheDaemon) {
  struct Case {
    const char* what;
    mdns::ServiceDescription description;
    const char* error;
  };
  const mdns::ServiceDescription good = lan_server_service(50180, "X", {});
  auto with = [&](auto change) {
    mdns::ServiceDescription d = good;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"type", with([](auto& d) { d.service_type = "_http.local."; }), "Not a service type: _http.local."},
      {"host", with([](auto& d) { d.host_name = "bad..local."; }), "Not a host name: bad..local."},
      {"address", with([](auto& d) { d.ipv4 = {"fe80::1"}; }), "Not an IPv4 address: fe80::1"},
      {"txt key", with([](auto& d) {
         d.txt = {{"a=b", "c"}};
       }),
       "Not a TXT key: a=b"},
      {"txt size", with([](auto& d) {
         d.txt = {{"k", std::string(254, 'x')}};
       }),
       "TXT record too long: k"},
  };
  for (const Case& c : cases) {
    auto advert = mdns::publish(c.description);
    ASSERT_FALSE(advert) << c.what;
    EXPECT_EQ(advert.error(), c.error) << c.what;
  }
}

TEST(LanServerService, LongCompetitionNamesAreCutToOneTxtString) {
  // 'É' is two bytes and the 243 bytes allowed would end inside one.
  std::string name = "ab";
  for (int i = 0; i < 150; ++i) name += "É";
  const auto d = lan_server_service(50180, name, {});
  ASSERT_EQ(d.txt.size(), 2u);
  EXPECT_EQ(d.txt[0], (std::pair<std::string, std::string>{"app", "vanto.example"}));
  EXPECT_EQ(d.txt[1].first, "competition");
  EXPECT_EQ(d.txt[1].second.size(), 242u);  // "ab" and 120 whole characters
  EXPECT_TRUE(name.starts_with(d.txt[1].second));
  EXPECT_EQ(lan_server_service(50180, "Short", {}).txt[1].second, "Short");
}

}  // namespace
}  // namespace vanto

int main(int argc, char** argv) {
  // Before any thread exists: a new mount namespace needs a process of one thread.
  vanto::g_no_namespace = vanto::enter_private_namespaces();
  // Never the machine's own system bus.
  std::string bus_dir = (std::filesystem::temp_directory_path() / "vanto-mdns-bus-XXXXXX").string();
  if (!mkdtemp(bus_dir.data())) return 1;
  vanto::g_bus_socket = std::filesystem::path(bus_dir) / "system_bus_socket";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + vanto::g_bus_socket.string()).c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(bus_dir);
  return status;
}
