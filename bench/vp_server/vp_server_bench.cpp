// Requests per second of a small buffered route of the core's server, side
// by side with nginx serving a static file of the same size, both measured
// by wrk at concurrency 1, 8 and 64 in the same run, on loopback only.
//
//   vp_server_bench [seconds per measurement, default 5]   (bench/vp_server/run)
//
// nginx runs with as many worker processes as the core's server has worker
// threads, and keep-alive off, so both servers answer one request per
// connection as the core's server always does.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/server_limits.h"
#include "server/vod_proxy_server.h"

// POSIX leaves this declaration to the program; spawn passes it on so that children inherit this
// process's environment.
extern char** environ;

namespace {

// Sizes both the core's answer and nginx's file, so a change here keeps the comparison even.
constexpr size_t kBodySize = 1024;

// The zeroed address asks for port 0, so the kernel picks an unused one, which getsockname reads
// back. The socket is closed before returning so that nginx can bind the port.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Looks the program up in PATH and returns its pid, or -1 when it could not be started. With no
// `stdout_fd` the child shares this process's output. The caller has to wait for the child.
pid_t spawn(const std::vector<std::string>& args, int stdout_fd = -1) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay unchanged until the spawn call
  // returns; the list has to end with a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Redirects the child's standard output alone, so its error messages still go to the terminal.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs wrk and returns its "Requests/sec" figure, or -1.
double run_wrk(const std::string& url, int connections, int seconds) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  // wrk refuses fewer connections than threads, so a single connection gets one thread, while 8
  // and 64 get two.
  int threads = connections < 2 ? 1 : 2;
  pid_t pid = spawn({"wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                     "-d" + std::to_string(seconds) + "s", url},
                    pipe_fds[1]);
  ::close(pipe_fds[1]);
  // This process has closed its write end by now; otherwise the read loop would not see the end of
  // the output. Reading to the end before waiting also keeps wrk from blocking on a full pipe.
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  size_t at = output.find("Requests/sec:");
  if (pid <= 0 || at == std::string::npos) {
    std::fprintf(stderr, "wrk failed:\n%s\n", output.c_str());
    return -1;
  }
  // 13 is the length of "Requests/sec:", and atof skips the spaces after it: "Requests/sec:
  // 51234.56" gives 51234.56.
  return std::atof(output.c_str() + at + 13);
}

pid_t start_nginx(const std::filesystem::path& dir, uint16_t port) {
  // The temporary stream closes at the end of the statement, so the file is complete before nginx
  // starts.
  std::ofstream(dir / "small") << std::string(kBodySize, 'n');
  std::ofstream conf(dir / "nginx.conf");
  // "daemon off" keeps nginx as the direct child, so the returned pid is the one to signal and
  // wait for. The temp paths point into `dir`, so nginx does not need write access to its built-in
  // locations.
  conf << "daemon off;\nworker_processes " << vp::ServerLimits{}.worker_count << ";\npid " << (dir / "nginx.pid").string() << ";\n"
       << "error_log " << (dir / "error.log").string() << ";\nevents { worker_connections 1024; }\n"
       << "http {\n  access_log off;\n  keepalive_timeout 0;\n"
       << "  client_body_temp_path " << (dir / "body").string() << ";\n"
       << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
       << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
       << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
       << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
       << "  server { listen 127.0.0.1:" << port << "; root " << dir.string() << "; }\n}\n";
  // Flushes the configuration to disk; nginx, started next, could otherwise read a partial file.
  conf.close();
  return spawn({"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string()});
}

// Tries 100 times with 50 ms between, so it gives up after about 5 s. Each try takes a new socket,
// since one whose connect failed cannot be portably reused.
bool wait_until_listening(uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    usleep(50000);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  vp::VodProxyServer server(nullptr);
  // The body is built anew for each request, so that allocation is part of the core's figure.
  server.add_route("/small", [](const vp::HttpRequest&) {
    return vp::HttpResponse::ok(std::vector<uint8_t>(kBodySize, 's'), "application/octet-stream");
  });
  if (!server.start(0)) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  // The process id in the name keeps runs at the same time apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vp_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // When nginx is started as root its workers run as another user, who needs to enter the
  // directory and read the file.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec);
  uint16_t nginx_port = free_port();
  pid_t nginx = start_nginx(dir, nginx_port);
  if (nginx <= 0 || !wait_until_listening(nginx_port)) {
    std::fprintf(stderr, "nginx did not start (see %s)\n", (dir / "error.log").c_str());
    // nginx may be running without accepting connections, so it is stopped here; the directory
    // stays so that the log named above can be read.
    if (nginx > 0) kill(nginx, SIGTERM);
    return 1;
  }

  std::printf("%zu-byte body, %d s per measurement, wrk on 127.0.0.1\n", kBodySize, seconds);
  std::printf("%-12s %16s %16s %10s\n", "connections", "core req/s", "nginx req/s", "ratio");
  int result = 0;
  // For each level the two measurements run one after the other, so the servers are not under load
  // together.
  for (int connections : {1, 8, 64}) {
    double core = run_wrk(server.base_url() + "/small", connections, seconds);
    double peer = run_wrk("http://127.0.0.1:" + std::to_string(nginx_port) + "/small", connections, seconds);
    // A failed measurement sets the exit code, but the remaining levels are still run.
    if (core < 0 || peer < 0) result = 1;
    // 30000 against 20000 prints 1.50x; without a usable nginx figure the ratio is 0.
    std::printf("%-12d %16.0f %16.0f %9.2fx\n", connections, core, peer, peer > 0 ? core / peer : 0.0);
    std::fflush(stdout);
  }
  kill(nginx, SIGTERM);
  // Waits for nginx to exit before its directory is removed, since it keeps its log and pid file
  // there.
  waitpid(nginx, nullptr, 0);
  server.stop();
  std::filesystem::remove_all(dir);
  return result;
}
