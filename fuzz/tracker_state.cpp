// The tracker's state file, read by every tracker operation and by the runtime in legacy mode. A
// state that reads is written the tracker's way and must read back to the same state, and a text
// that the reader of the written form accepts must read as the general reader reads it.
#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "internal/vxu-tracker/state.h"
#include "internal/vxu-tracker/written_state.h"

using vxu::fuzz::Require;
namespace tracker = vxu::vxutracker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto written = tracker::ReadWrittenState(text)) {
    const auto general = tracker::DecodeVXUTrackerDataInAnyForm(text);
    Require(general.has_value() &&
                tracker::EncodeVXUTrackerData(*general) == tracker::EncodeVXUTrackerData(*written),
            "the written form reads as the general reader reads it");
  }
  const auto state =
      tracker::StateFile(vxu::fuzz::WriteScratchFile("vxu-tracker.json", data, size)).Read();
  if (!state)
    return 0;
  const std::string path = vxu::fuzz::ScratchDir() + "/written.json";
  const tracker::StateFile written(path);
  Require(written.Write(*state).has_value(), "a state can be written");
  const auto reread = written.Read();
  Require(reread.has_value(), "a written state reads back");
  Require(tracker::EncodeVXUTrackerData(*reread) == tracker::EncodeVXUTrackerData(*state),
          "a written state reads back equal");
  return 0;
}
