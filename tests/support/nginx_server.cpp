/*
 * Runs a real nginx as a child process for the lifetime of one object and makes the certificates
 * it needs for TLS. The constructor creates a private folder, then start() writes a configuration
 * there for a probed port, spawns nginx and polls until the port accepts a connection or the child
 * exits. A failed start is retried on another port, and the error log becomes the exception text
 * once the attempts run out. The certificate helper stands apart: a caller runs it first and
 * passes the resulting file names in through the options.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before nginx binds, so the port is only probably still free, which is why the
// constructor retries. Returns 0 when any of the socket calls fails.
uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// A completed TCP handshake is enough to count as ready; nothing is sent, so the probe works the
// same with and without TLS.
bool accepts_connections(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A file that cannot be opened reads as "", so the start error can still be thrown when nginx left
// no log.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string nginx_binary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  throw std::runtime_error("nginx is not installed (scripts/bootstrap installs it)");
}

// A fresh private folder for one server's configuration, logs and paths.
std::string make_prefix_dir() {
  // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated buffer and not
  // the string's const data.
  std::string pattern = (fs::temp_directory_path() / "zenthra-nginx-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  return name.data();
}

}  // namespace

NginxServer::NginxServer(const NginxOptions& options) {
  tls_ = !options.cert_file.empty();
  prefix_ = make_prefix_dir();
  // The free port may be taken between probing and nginx's bind: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // False means this attempt ended and its child was reaped, so another port is worth trying. A
    // missing binary or a failed spawn throws instead, since a new port would not help.
    if (start(options, free_loopback_port())) return;
  }
  // The log lies inside the folder removed below, so it has to be read first.
  const std::string log = read_text(prefix_ + "/error.log");
  std::error_code ignored;
  fs::remove_all(prefix_, ignored);
  throw std::runtime_error("nginx did not start: " + log);
}

bool NginxServer::start(const NginxOptions& options, uint16_t port) {
  const std::string conf = prefix_ + "/nginx.conf";
  {
    // Truncating matters on a retry, as the new port must replace the old one. The enclosing block
    // closes the stream, so the whole configuration is on disk before nginx reads it.
    std::ofstream out(conf, std::ios::trunc);
    // Workers switch to an unprivileged user when started as root; the
    // private folders would then be unreadable to them.
    if (::geteuid() == 0) out << "user root;\n";
    // With "daemon off" nginx stays the direct child, so pid_ is its master process: waitpid can
    // see it exit and the destructor's signal reaches it.
    out << "daemon off;\nworker_processes " << options.worker_processes << ";\n"
        << "pid " << prefix_ << "/nginx.pid;\nerror_log " << prefix_ << "/error.log warn;\n"
        << "events { worker_connections 1024; }\n"
        << "http {\n  access_log off;\n  keepalive_requests 1000000;\n  default_type application/octet-stream;\n";
    // These folders hold buffered bodies; naming each one keeps nginx out of the system-wide
    // locations and lets cleanup remove them with the prefix.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      out << "  " << kind << "_temp_path " << prefix_ << "/" << kind << ";\n";
    out << "  server {\n    listen 127.0.0.1:" << port << (tls_ ? " ssl http2" : "") << ";\n";
    if (tls_) {
      out << "    ssl_certificate " << options.cert_file << ";\n    ssl_certificate_key " << options.key_file << ";\n";
    }
    // "always" adds the header to error answers too, not just to successful ones. extra_server
    // comes last inside the server block.
    out << "    root " << (options.root.empty() ? prefix_ : options.root) << ";\n"
        << "    add_header X-Protocol $server_protocol always;\n"
        << options.extra_server << "\n  }\n}\n";
  }
  const std::string binary = nginx_binary();
  // -e sets the log for errors raised before the configuration is read, so even a syntax error
  // ends up in the text the constructor throws.
  std::vector<std::string> args = {binary, "-p", prefix_, "-c", conf, "-e", prefix_ + "/error.log"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start nginx");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the call returns 0 while nginx runs and its pid once it has exited, for example
    // because the port was taken. Checking this before the port avoids taking another listener's
    // answer for that of an nginx already gone.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts_connections(port)) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

NginxServer::~NginxServer() {
  // Waiting after the signal reaps the child and makes sure the master has ended before its folder
  // is deleted.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(prefix_, ignored);
}

std::string NginxServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

TestCertificates make_test_certificates(const std::string& dir) {
  TestCertificates certs{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  {
    std::ofstream ext(dir + "/server.ext");
    ext << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
  }
  const std::string quiet = " >/dev/null 2>&1";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The order matters: the first step makes the CA, the second a server key and signing request,
  // and the third signs that request with the CA's key.
  const std::vector<std::string> steps = {
      "openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + certs.ca_file +
          " -days 2 -subj /CN=Fixture-Test-CA -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign,cRLSign",
      "openssl req" + ec + " -keyout " + certs.key_file + " -out " + dir + "/server.csr -subj /CN=127.0.0.1",
      "openssl x509 -req -in " + dir + "/server.csr -CA " + certs.ca_file + " -CAkey " + dir +
          "/ca.key -CAcreateserial -out " + certs.cert_file + " -days 2 -extfile " + dir + "/server.ext",
  };
  for (const auto& step : steps) {
    if (std::system((step + quiet).c_str()) != 0) throw std::runtime_error("openssl failed: " + step);
  }
  return certs;
}

}  // namespace testing_support
