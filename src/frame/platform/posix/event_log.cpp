// SPDX-License-Identifier: MIT
// The system event log on POSIX: one error-priority entry per report under
// the identifier given as the source.
//
// Where the journal runs, the entry goes to its native socket with the
// fields SYSLOG_IDENTIFIER, PRIORITY and MESSAGE (the message in the binary
// field form, so that any byte of it survives); otherwise it is a syslog
// datagram to /dev/log. Without either socket the report is dropped. The
// host program's own syslog settings (openlog) are never touched.
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kSyslogSocket = "/dev/log";

#ifdef Q5UTIL_TESTING
std::atomic<const char*> gJournalSocket{nullptr};
std::atomic<const char*> gSyslogSocket{nullptr};
const char* JournalSocket() {
  const char* p = gJournalSocket.load();
  return p != nullptr ? p : kJournalSocket;
}
const char* SyslogSocket() {
  const char* p = gSyslogSocket.load();
  return p != nullptr ? p : kSyslogSocket;
}
#else
const char* JournalSocket() { return kJournalSocket; }
const char* SyslogSocket() { return kSyslogSocket; }
#endif

// Sends the pieces as one datagram, without waiting on a full queue.
bool SendDatagram(int fd, const char* socketPath, const iovec* pieces, std::size_t count) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, socketPath);
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  return sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

bool SendToJournal(int fd, const char* source, const char* text) {
  char head[320];
  const int headLen =
      std::snprintf(head, sizeof head, "SYSLOG_IDENTIFIER=%s\nPRIORITY=3\nMESSAGE\n", source);
  if (headLen < 0 || static_cast<std::size_t>(headLen) >= sizeof head) return false;
  const std::uint64_t textLen = std::strlen(text);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(textLen >> (8 * i));
  const iovec pieces[] = {
      {head, static_cast<std::size_t>(headLen)},
      {length, sizeof length},
      {const_cast<char*>(text), static_cast<std::size_t>(textLen)},
      {const_cast<char*>("\n"), 1},
  };
  return SendDatagram(fd, JournalSocket(), pieces, 4);
}

bool SendToSyslog(int fd, const char* source, const char* text) {
  // <facility user * 8 + severity error> and the local time, as syslog(3).
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  if (strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local) == 0) stamp[0] = '\0';
  char head[360];
  const int headLen = std::snprintf(head, sizeof head, "<11>%s %s: ", stamp, source);
  if (headLen < 0 || static_cast<std::size_t>(headLen) >= sizeof head) return false;
  const iovec pieces[] = {
      {head, static_cast<std::size_t>(headLen)},
      {const_cast<char*>(text), std::strlen(text)},
  };
  return SendDatagram(fd, SyslogSocket(), pieces, 2);
}

}  // namespace

void ReportErrorEvent(const char* source, const char* text) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kReportErrorEvent)) return;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (!SendToJournal(fd, source, text)) SendToSyslog(fd, source, text);
  close(fd);
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetEventSockets(const char* journal, const char* syslog) noexcept {
  gJournalSocket.store(journal);
  gSyslogSocket.store(syslog);
}
}  // namespace testing
#endif

}  // namespace q5::platform
