// Runs a fuzz target over saved inputs without the fuzzer, so that the normal test build replays
// every seed of a target's corpus and every input that once made it fail.
//
//   fuzz_<target>_replay CORPUS_DIR [MORE_DIR...]
//
// CORPUS_DIR must hold at least one input; a further directory that does not exist holds none.
// A failing input aborts the process; its path is printed first so that it can be found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
      inputs.push_back(entry.path());
  }
  std::ranges::sort(inputs);
  return inputs;
}

void replay(const std::filesystem::path& input) {
  std::fprintf(stderr, "replaying %s\n", input.c_str());
  std::ifstream in(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MORE_DIR...]\n", argv[0]);
    return 2;
  }
  std::error_code err;
  if (!std::filesystem::is_directory(argv[1], err) || inputsIn(argv[1]).empty()) {
    std::fprintf(stderr, "%s: no inputs in the corpus directory\n", argv[1]);
    return 1;
  }
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i], err))
      continue;
    for (const auto& input : inputsIn(argv[i])) {
      replay(input);
      ++replayed;
    }
  }
  std::fprintf(stderr, "%zu inputs replayed\n", replayed);
  return 0;
}
