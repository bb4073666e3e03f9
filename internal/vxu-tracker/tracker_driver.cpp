// Test driver: runs tracker operations in a process of its own.
//
//   vxu_tracker_driver [--dir DIR --devices N] [--hold MS] [--wait-for FILE] OPERATION...
//
// OPERATION is init, enable, disable, reset, status, exclusive LIST, shared LIST,
// reserve LIST CONTAINER or release CONTAINER; they run in the order given. Without --dir the
// tracker is the host's (NewVXUTracker); with it, the lock and state files are in DIR and the host
// has N fake devices. --hold makes every reading of the devices and every message wait MS
// milliseconds, announcing "holding" and "written" on standard error: an operation that reads the
// devices under the lock, such as exclusive, then holds it MS milliseconds before its state write
// and MS after it. --wait-for starts only
// once FILE exists, so that many drivers can be let go at once. The exit status is 1 when an
// operation failed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/vxu-tracker/testing_host.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxutracker = vxu::vxutracker;

namespace {

struct Options {
  std::optional<std::string> dir;
  int devices = 0;
  int holdMilliseconds = 0;
  std::optional<std::string> waitFor;
  std::vector<std::string> operations;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "vxu_tracker_driver: %s\n", problem.c_str());
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options parsed;
  int i = 1;
  auto value = [&](const char* flag) -> std::string {
    if (i + 1 >= argc)
      usage(std::string(flag) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir") {
      parsed.dir = value("--dir");
    } else if (arg == "--devices") {
      parsed.devices = std::stoi(value("--devices"));
    } else if (arg == "--hold") {
      parsed.holdMilliseconds = std::stoi(value("--hold"));
    } else if (arg == "--wait-for") {
      parsed.waitFor = value("--wait-for");
    } else {
      break;
    }
  }
  parsed.operations.assign(argv + i, argv + argc);
  return parsed;
}

void announce(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
}

// With a hold, the host is slow to read and the messages slow to go out: an operation that reads
// the devices under the lock (all but reserve and release) holds it that long before its write,
// and that long after it before its first message.
vxutracker::Tracker makeTracker(const Options& opts) {
  auto files = opts.dir ? vxutracker::TrackerFiles::In(*opts.dir) : vxutracker::TrackerFiles{};
  auto devices = opts.dir
                     ? vxutracker::testing::DevicesOf(vxutracker::testing::HostWith(opts.devices))
                     : vxutracker::HostDevices();
  vxutracker::MessageSink output = vxutracker::PrintToStandardOutput;
  if (opts.holdMilliseconds > 0) {
    const auto pause = std::chrono::milliseconds(opts.holdMilliseconds);
    devices = [read = std::move(devices), pause] {
      announce("holding");
      std::this_thread::sleep_for(pause);
      return read();
    };
    output = [pause](std::string_view message) {
      announce("written");
      std::this_thread::sleep_for(pause);
      vxutracker::PrintToStandardOutput(message);
    };
  }
  return vxutracker::Tracker(std::move(files), std::move(devices), std::move(output));
}

vxu::Result<> runOne(const vxutracker::Tracker& tracker, const std::vector<std::string>& ops,
                     size_t& at) {
  const std::string& op = ops[at++];
  auto argument = [&]() -> const std::string& {
    if (at >= ops.size())
      usage(op + " needs an argument");
    return ops[at++];
  };
  if (op == "init")
    return tracker.Init();
  if (op == "enable")
    return tracker.Enable();
  if (op == "disable")
    return tracker.Disable();
  if (op == "reset")
    return tracker.Reset();
  if (op == "status")
    return tracker.ShowStatus();
  if (op == "exclusive")
    return tracker.MakeVXUsExclusive(argument());
  if (op == "shared")
    return tracker.MakeVXUsShared(argument());
  if (op == "release") {
    if (auto released = tracker.ReleaseVXUs(argument()); !released)
      return vxu::Fail(released.error());
    return {};
  }
  if (op == "reserve") {
    const std::string& list = argument();
    const auto granted = tracker.ReserveVXUs(list, argument());
    if (!granted)
      return vxu::Fail(granted.error());
    std::fprintf(stderr, "granted %s\n", vxu::GoList(*granted).c_str());
    return {};
  }
  usage("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv) {
  const Options opts = parseOptions(argc, argv);
  if (opts.operations.empty())
    usage("no operation");
  if (opts.waitFor) {
    std::error_code unknown;
    while (!std::filesystem::exists(*opts.waitFor, unknown)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const auto tracker = makeTracker(opts);
  int status = 0;
  for (size_t at = 0; at < opts.operations.size();) {
    if (auto done = runOne(tracker, opts.operations, at); !done) {
      std::fprintf(stderr, "error: %s\n", done.error().Text().c_str());
      status = 1;
    }
  }
  announce("done");
  return status;
}
