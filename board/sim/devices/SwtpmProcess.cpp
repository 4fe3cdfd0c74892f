// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/SwtpmProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace sim {
namespace {

// Runs a swtpm child process for the simulator and cleans up after it. The constructor finds the
// binary, settles the state folder, picks two adjacent loopback ports, forks, and then polls until
// both ports take a connection. Each step that fails returns early with the reason in error_ and
// port_ still 0. The destructor goes by what the constructor recorded: pid_ above 0 means a child
// is left to stop and reap, and a non-empty stateDir_ without keepState_ means a folder to delete.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A loopback port the kernel hands out, with the one above it free too (swtpm's
// control port).
uint16_t FreePortPair() {
  // Each attempt asks the kernel for a fresh port, since the port above the last one may have been
  // taken. After 20 failures the result is 0, which the constructor reports as an error.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int a = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(a, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      close(a);
      continue;
    }
    const uint16_t port = ntohs(addr.sin_port);
    const int b = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in next = Loopback(static_cast<uint16_t>(port + 1));
    // The range test has to come before the bind: for port 65535 the cast wraps to 0, and binding
    // port 0 succeeds on whatever port is free.
    const bool pairFree = port < 65535 && bind(b, reinterpret_cast<sockaddr *>(&next), sizeof next) == 0;
    // Both sockets are closed before the port is returned, because swtpm has to bind these two
    // ports itself.
    close(a);
    close(b);
    if (pairFree) return port;
  }
  return 0;
}

bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// What swtpm printed, at most a few lines' worth, on one line.
std::string Printed(int fd) {
  char text[512];
  // The child writes through a descriptor that shares this file's offset, so the offset stands
  // after its output; pread at 0 reads from the beginning regardless. A failed read gives -1 and
  // the loop below does not run.
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  std::string out;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = text[i];
    // A run of breaks and tabs becomes a single space and leading ones vanish: "a\n\tb" gives "a
    // b". Other bytes outside printable ASCII are dropped.
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c >= 0x20 && c < 0x7F) {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string SwtpmProcess::Binary() {
  const char *path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes dirs.size() so that an empty last entry still counts: in "/bin:" the second
  // round starts at 5, the length, and yields an empty entry, which stands for the current
  // directory.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/swtpm";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

SwtpmProcess::SwtpmProcess(TpmFamily family, const std::string &stateDir) {
  const std::string binary = Binary();
  if (binary.empty()) {
    error_ = "swtpm is not installed (scripts/setup installs it)";
    return;
  }
  if (stateDir.empty()) {
    char pattern[] = "/tmp/memhooks-swtpm-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error_ = "no folder for the TPM's state";
      return;
    }
    stateDir_ = pattern;
  } else {
    std::error_code made;
    std::filesystem::create_directories(stateDir, made);
    if (made || !std::filesystem::is_directory(stateDir)) {
      error_ = "the TPM's state folder " + stateDir + " cannot be made";
      return;
    }
    stateDir_ = std::filesystem::absolute(stateDir).string();
    // A folder named by the caller outlives the process; this flag is what stops the destructor
    // from deleting it.
    keepState_ = true;
  }
  const uint16_t port = FreePortPair();
  if (port == 0) {
    error_ = "no free pair of loopback ports";
    return;
  }
  const std::string p = std::to_string(port), c = std::to_string(port + 1);
  std::vector<std::string> args = {binary,       "socket",
                                   "--tpmstate", "dir=" + stateDir_,
                                   "--server",   "type=tcp,port=" + p + ",bindaddr=127.0.0.1",
                                   "--ctrl",     "type=tcp,port=" + c + ",bindaddr=127.0.0.1"};
  // Position 2 is right after the binary and "socket", so the option follows the subcommand.
  // Without it swtpm emulates a TPM 1.2.
  if (family == TpmFamily::Tpm20) args.insert(args.begin() + 2, "--tpm2");
  // These pointers lead into the strings of args, so args must not change from here on. The list
  // is built before the fork, which leaves the child little to do before execv, and it ends in the
  // null that execv requires.
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What swtpm prints goes to a file nobody else sees (unlinked at once): read back
  // when it ends as it starts, so that its own words say why.
  char logName[] = "/tmp/memhooks-swtpm-log-XXXXXX";
  const int log = mkstemp(logName);
  if (log >= 0) unlink(logName);
  pid_ = fork();
  if (pid_ == 0) {
    // The emulator goes with this process, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    const int out = log >= 0 ? log : null;
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing that belong
    // to the parent, and the parent reports the 127 as the exit status.
    _exit(127);
  }
  if (pid_ < 0) {
    pid_ = 0;
    if (log >= 0) close(log);
    error_ = "swtpm could not be started";
    return;
  }
  // 500 rounds with a 10 ms sleep make up the 5 s named in the timeout message. port_ is set only
  // once both ports have accepted.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port) && Accepts(static_cast<uint16_t>(port + 1))) {
      port_ = port;
      if (log >= 0) close(log);
      return;
    }
    int status = 0;
    // This call reaps a child that has already ended, so pid_ is cleared: the system may reuse the
    // number, and the destructor must not signal a stranger.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      error_ = "swtpm ended as it started";
      if (WIFEXITED(status)) error_ += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      const std::string printed = log >= 0 ? Printed(log) : std::string();
      if (!printed.empty()) error_ += ": " + printed;
      if (log >= 0) close(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child may still be running here, so pid_ is kept for the destructor to stop it, while
  // port_ stays 0 to mark the failure.
  if (log >= 0) close(log);
  error_ = "swtpm did not open its ports within 5 s";
}

SwtpmProcess::~SwtpmProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting for the end comes before the folder is removed, so that the child no longer writes
    // state into it.
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  if (!stateDir_.empty() && !keepState_) std::filesystem::remove_all(stateDir_, ignored);
}

}  // namespace sim
