/*
 * Points descriptor 1 at an in-memory file while a call runs, then restores it and returns the
 * text.
 */
#include "internal/modifier/stdout_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace vxu::modifier {
namespace {

std::string readFromStart(int fd) {
  std::string text;
  // The duplicated descriptor shares its offset, which the call's writes have moved to the end.
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

std::string printedBy(const std::function<void()>& call) {
  // Text still buffered from earlier belongs to the real output, not the capture.
  std::fflush(stdout);
  const int capture = ::memfd_create("vxu-captured-stdout", MFD_CLOEXEC);
  const int saved = capture < 0 ? -1 : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || ::dup2(capture, STDOUT_FILENO) < 0) {
    if (saved >= 0)
      ::close(saved);
    if (capture >= 0)
      ::close(capture);
    call();
    return {};
  }
  call();
  // Must precede the restore, or buffered text would reach the real output.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string printed = readFromStart(capture);
  ::close(capture);
  return printed;
}

}  // namespace vxu::modifier
