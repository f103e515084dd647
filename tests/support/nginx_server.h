#pragma once
// Debian's nginx as a real HTTP/1.1, HTTP/2 and TLS peer on 127.0.0.1, for
// tests and benchmarks: a private prefix folder with its own configuration,
// logs and temporary paths, a free loopback port, stopped (SIGTERM, then
// waited for) by the destructor.
//
// Every answer carries "X-Protocol: <HTTP/1.1 | HTTP/2.0>" so a client can
// tell which protocol it spoke.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testing_support {

struct NginxOptions {
  std::string root{};            // document root served at "/"
  std::string cert_file{};       // with key_file: TLS with HTTP/2 on the port
  std::string key_file{};
  int worker_processes = 1;
  std::string extra_server{};    // further directives inside the server block
};

class NginxServer {
 public:
  // Throws std::runtime_error (with nginx's error log) when it cannot start.
  explicit NginxServer(const NginxOptions& options);
  ~NginxServer();

  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>" or https with TLS.
  std::string url(const std::string& path = "/") const;

 private:
  bool start(const NginxOptions& options, uint16_t port);

  std::string prefix_;
  uint16_t port_ = 0;
  bool tls_ = false;
  pid_t pid_ = -1;
};

// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command in `dir`.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file{};
  std::string key_file{};
};
TestCertificates make_test_certificates(const std::string& dir);

}  // namespace testing_support
