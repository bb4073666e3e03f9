/*
 * Compares the variable's two numbers with the device and inode that fstat reports for the
 * descriptor. Whatever prevents the comparison, be it an unset variable, a malformed number or a
 * failing fstat, counts as no match, so callers have no error to handle.
 */
#include "internal/logger/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace vxu::logger {
namespace {

std::optional<std::uint64_t> parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: in "5:1" parsing stops at the colon and the text is refused, as
  // is a number beyond 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

bool IsJournalStream(int fd, std::optional<std::string_view> journalStream) {
  if (!journalStream)
    return false;
  const auto colon = journalStream->find(':');
  if (colon == std::string_view::npos)
    return false;
  const auto device = parseNumber(journalStream->substr(0, colon));
  const auto inode = parseNumber(journalStream->substr(colon + 1));
  struct stat info {};
  if (!device || !inode || ::fstat(fd, &info) != 0)
    return false;
  return static_cast<std::uint64_t>(info.st_dev) == *device &&
         static_cast<std::uint64_t>(info.st_ino) == *inode;
}

bool IsJournalStream(int fd) {
  const char* value = std::getenv("JOURNAL_STREAM");
  return IsJournalStream(fd, value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace vxu::logger
