// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/SwtpmLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

// swtpm control channel commands (big-endian 32-bit code, then the payload).
constexpr uint32_t CMD_INIT = 0x00000002;
constexpr uint32_t INIT_FLAGS_NONE = 0;
constexpr size_t HEADER_SIZE = 10;
constexpr size_t LARGEST_RESPONSE = 4096;

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // Sends small commands at once instead of letting TCP hold them back to be combined.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return rather than a SIGPIPE that would end the process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t *data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    // Zero means the peer closed the connection, so a short message counts as failure.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PutBigEndian32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

SwtpmLink::SwtpmLink(uint16_t commandPort) : port_(commandPort) {
  Init();
  fd_ = ConnectLoopback(port_);
}

SwtpmLink::~SwtpmLink() {
  if (fd_ >= 0) close(fd_);
}

void SwtpmLink::Init() {
  // Stays -1 unless the full four-byte answer arrives.
  lastControlResult_ = -1;
  // The control channel is expected one port above the command port and is opened for this one
  // request only.
  const int fd = ConnectLoopback(static_cast<uint16_t>(port_ + 1));
  if (fd < 0) return;
  uint8_t request[8];
  PutBigEndian32(request, CMD_INIT);
  PutBigEndian32(request + 4, INIT_FLAGS_NONE);
  uint8_t answer[4];
  if (SendAll(fd, request, sizeof request) && ReceiveAll(fd, answer, sizeof answer))
    lastControlResult_ =
        (uint32_t{answer[0]} << 24) | (uint32_t{answer[1]} << 16) | (uint32_t{answer[2]} << 8) | answer[3];
  close(fd);
}

std::vector<uint8_t> SwtpmLink::Execute(const std::vector<uint8_t> &command) {
  // An empty result means no connection, a failed send or no complete header.
  if (fd_ < 0 || !SendAll(fd_, command.data(), command.size())) return {};
  std::vector<uint8_t> response(HEADER_SIZE);
  if (!ReceiveAll(fd_, response.data(), HEADER_SIZE)) return {};
  const uint32_t size = TpmBigEndian32(response, 2);
  // Bounds the declared size before it drives the resize and the subtraction below; outside 10 to
  // 4096 the bare header is returned and no body is read.
  if (size < HEADER_SIZE || size > LARGEST_RESPONSE) return response;
  response.resize(size);
  // A body cut short is dropped whole, leaving the ten header bytes. A size of exactly 10 asks for
  // zero bytes and succeeds at once.
  if (!ReceiveAll(fd_, response.data() + HEADER_SIZE, size - HEADER_SIZE)) response.resize(HEADER_SIZE);
  return response;
}

}  // namespace sim
