// Whether a descriptor is the stream that systemd's journal reads a unit's output from. systemd
// names that stream in JOURNAL_STREAM ("<device>:<inode>") and reads a "<N>" prefix on each line
// as the line's syslog priority, so an error there is found by `journalctl -p err`. A descriptor
// that was redirected elsewhere (a file, a pipe to another program) no longer matches the
// variable, which children inherit.
#pragma once

#include <optional>
#include <string_view>

namespace vxu::logger {

// `journalStream` is the value of JOURNAL_STREAM; no value, or one that is not two decimal
// numbers joined by ':', matches no descriptor.
bool IsJournalStream(int fd, std::optional<std::string_view> journalStream);

// The same with the process's own JOURNAL_STREAM.
bool IsJournalStream(int fd);

}  // namespace vxu::logger
