// An HTTPS server on 127.0.0.1 with certificates made at run time, for the
// updater's tests. It serves the files of a folder; "/stall" never answers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vanto::testing {

// ASSERT_EQ needs a function that returns void, so the constructor below cannot use it directly. A
// failing command ends run_tool alone: the failure is recorded, and the caller still goes on to
// its next command.
inline void run_tool(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A CA and a server certificate for 127.0.0.1 signed by it, plus an
// unrelated CA, made with the openssl tool.
struct TestCertificates {
  explicit TestCertificates(const std::filesystem::path& dir) : dir(dir) {
    // The quotes let the shell take a path with spaces as one word; the path itself must hold no
    // single quote.
    const std::string d = "'" + dir.string() + "'";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    write_all(dir / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::string quiet = " >/dev/null 2>&1";
    run_tool("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.pem -days 2 -subj /CN=TestCA" +
             quiet);
    run_tool("openssl req -x509" + ec + " -keyout " + d + "/other.key -out " + d +
             "/other.pem -days 2 -subj /CN=OtherCA" + quiet);
    run_tool("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=127.0.0.1" +
             quiet);
    // This must come last: it reads ca.pem, ca.key, server.csr and san.cnf from the steps above.
    // The address is added here, at signing, because the request does not carry it.
    run_tool("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
             "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/san.cnf" + quiet);
  }
  std::filesystem::path ca() const { return dir / "ca.pem"; }
  std::filesystem::path other_ca() const { return dir / "other.pem"; }
  std::filesystem::path cert() const { return dir / "server.pem"; }
  std::filesystem::path key() const { return dir / "server.key"; }
  std::filesystem::path dir;
};

// The arguments are the folder, the certificate and the key, in the order TlsServer passes them.
// Port 0 lets the system choose a free port, which is printed as the first line; the flush is
// needed because output to a pipe is buffered. A thread per request keeps a sleeping "/stall" from
// blocking the others.
inline constexpr const char* kTlsServerScript = R"(import http.server, ssl, sys, time
root, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def do_GET(self):
        if self.path == '/stall':
            time.sleep(60)
            return
        super().do_GET()
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The server runs as a child process (python3) until destroyed; port() is 0
// when it did not start.
class TlsServer {
 public:
  TlsServer(const std::filesystem::path& dir, const TestCertificates& certs) : root_(dir / "www") {
    std::filesystem::create_directories(root_);
    write_all(dir / "server.py", kTlsServerScript);
    int out[2];
    // Both ends close at exec, but the copy that dup2 puts on the child's stdout stays open. If
    // the child dies, the pipe therefore has no writer left and the read below ends.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string script = (dir / "server.py").string(), root = root_.string(), cert = certs.cert().string(),
                      key = certs.key().string();
    // A failed fork leaves pid_ at -1 and follows the parent's path: the read meets end of file
    // and port_ becomes 0.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const char* argv[] = {"/usr/bin/python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(), nullptr};
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(out[1]);
    // Blocks until the child prints a whole line or its end closes. "40123\n" gives port 40123; an
    // empty line gives 0.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  ~TlsServer() {
    // The test matters: kill with -1 would signal every process this user may signal. waitpid then
    // reaps the child.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }
  // The path must bring its own leading slash. Another host or scheme changes just the text, not
  // where the server listens.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1", std::string_view scheme = "https") const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }
  // Files are read at each request: serving again replaces the answer.
  void serve(std::string_view name, std::string_view body) const { write_all(root_ / name, body); }

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vanto::testing
