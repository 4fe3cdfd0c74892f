// The TPM state save against a real TPM: a swtpm emulator behind the board's TPM
// interface, started and stopped here by its process id and listening on 127.0.0.1
// only. What is checked is the TPM's own answer to each command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tpm/TpmFixture.h"
#include "tpm/TpmSaveState.h"

namespace {

std::string FindOnPath(const char *name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// A loopback port the kernel hands out, with the one above it free too (swtpm's
// control port).
uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int a = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(a, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      close(a);
      continue;
    }
    const uint16_t port = ntohs(addr.sin_port);
    const int b = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in next = addr;
    next.sin_port = htons(static_cast<uint16_t>(port + 1));
    const bool pairFree = port < 65535 && bind(b, reinterpret_cast<sockaddr *>(&next), sizeof next) == 0;
    close(a);
    close(b);
    if (pairFree) return port;
  }
  return 0;
}

bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// One swtpm process of one TPM family, for one test.
class Swtpm {
 public:
  Swtpm(const std::string &binary, sim::TpmFamily family) {
    char pattern[] = "/tmp/memhooks-swtpm-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    stateDir_ = pattern;
    port_ = FreePortPair();
    if (port_ == 0) return;
    const std::string p = std::to_string(port_), c = std::to_string(port_ + 1);
    std::vector<std::string> args = {binary,       "socket",
                                     "--tpmstate", "dir=" + stateDir_,
                                     "--server",   "type=tcp,port=" + p + ",bindaddr=127.0.0.1",
                                     "--ctrl",     "type=tcp,port=" + c + ",bindaddr=127.0.0.1"};
    if (family == sim::TpmFamily::Tpm20) args.insert(args.begin() + 2, "--tpm2");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The emulator goes with this test process, however that ends, and keeps
      // quiet on its output.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    if (pid_ < 0) {
      pid_ = 0;
      return;
    }
    for (int i = 0; i < 500 && !(Accepts(port_) && Accepts(static_cast<uint16_t>(port_ + 1))); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Swtpm() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!stateDir_.empty()) std::filesystem::remove_all(stateDir_);
  }
  bool running() const { return pid_ > 0 && port_ != 0; }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::string stateDir_;
};

class SwtpmTest : public TpmBoardTest {
 protected:
  void Start(sim::TpmFamily family) {
    const std::string binary = FindOnPath("swtpm");
    if (binary.empty()) GTEST_SKIP() << "swtpm is not installed (scripts/setup installs it)";
    swtpm_ = std::make_unique<Swtpm>(binary, family);
    ASSERT_TRUE(swtpm_->running());
    if (family == sim::TpmFamily::Tpm12)
      UseTpm12();
    else
      UseTpm20();
    boardConfig.tpm.swtpmPort = swtpm_->port();
    board();
    ASSERT_EQ(board().tpm().model(), nullptr) << "the emulator, not the model, answers";
  }
  std::vector<uint8_t> LastAnswer() {
    const auto &r = board().tpm().Responses();
    return r.empty() ? std::vector<uint8_t>{} : r.back();
  }
  void TearDown() override {
    // The board (and its link) goes before the emulator it talks to.
    ResetRig();
    swtpm_.reset();
  }
  std::unique_ptr<Swtpm> swtpm_;
};

TEST_F(SwtpmTest, Tpm12RefusesSaveStateBeforeStartupAndSavesAfterIt) {
  Start(sim::TpmFamily::Tpm12);
  if (IsSkipped()) return;
  EXPECT_EQ(Tpm12SendSaveState(), EFI_DEVICE_ERROR);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x26})) << "TPM_INVALID_POSTINIT";

  // The TPM driver starts it; with a reset pending slot 4 then saves its state.
  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_Startup";
  SetResetRequest(4);
  ForgetTraffic();
  CallHook(4);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(board().tpm().Commands().back(), TPM12_SAVE_STATE_BYTES);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_SaveState";
  EXPECT_EQ(StatusWrites().back(), TIS_STS_COMMAND_READY);

  // After a platform reset the saved state lets TPM_Startup(ST_STATE) resume.
  board().Reset(sim::BootEnd::WarmReset);
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  const uint8_t resume[12] = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 2};
  EXPECT_EQ(ppis::Tpm2Submit(sizeof resume, resume, &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_Startup(ST_STATE)";
}

TEST_F(SwtpmTest, Tpm20RefusesShutdownBeforeStartupAndShutsDownAfterIt) {
  Start(sim::TpmFamily::Tpm20);
  if (IsSkipped()) return;
  const std::vector<uint8_t> shutdown = Tpm2ShutdownBytes(0x00);
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(12, shutdown.data(), &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0x01, 0x00})) << "TPM_RC_INITIALIZE";

  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0})) << "TPM2_Startup";
  SetResetRequest(4);
  ForgetTraffic();
  CallHook(4);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(board().tpm().Commands().back(), shutdown);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0})) << "TPM2_Shutdown(CLEAR)";

  // _TPM_Init through the emulator's control port: the TPM wants TPM2_Startup again.
  board().Reset(sim::BootEnd::ColdReset);
  size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(12, shutdown.data(), &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0x01, 0x00}));
}

TEST_F(SwtpmTest, Tpm20ResumeShutsDownWithState) {
  Start(sim::TpmFamily::Tpm20);
  if (IsSkipped()) return;
  firmwareSetup.bootMode = BOOT_ON_S4_RESUME;
  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  CallHook(4);
  EXPECT_EQ(board().tpm().Commands().back(), Tpm2ShutdownBytes(0x01));
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0}));
  // What TPM2_Shutdown(STATE) kept is what TPM2_Startup(STATE) resumes from.
  board().Reset(sim::BootEnd::WarmReset);
  const uint8_t resume[12] = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 1};
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(sizeof resume, resume, &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0}));
}

}  // namespace
