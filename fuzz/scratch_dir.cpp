/*
 * Gives the process one lazily made temporary directory that file writes share, and removes it at
 * normal exit. Reusing a name replaces the earlier content.
 */
#include "fuzz/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/check.h"

namespace vxu::fuzz {
namespace {

std::string makeScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxu-fuzz-XXXXXX";
  // mkdtemp fills in the X characters in place, so the pattern then holds the real path.
  Require(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
  return pattern;
}

void removeScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchDir(), ignored);
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed, so that the exit handler can still name the directory.
  static const std::string* dir = [] {
    auto* made = new std::string(makeScratchDir());
    // Registered only once the directory exists; an abort skips exit handlers, so a failed
    // property leaves the files behind.
    std::atexit(removeScratchDir);
    return made;
  }();
  return *dir;
}

std::string WriteScratchFile(std::string_view name, std::string_view text) {
  std::string path = ScratchDir() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the check below also catches late write errors.
  out.close();
  Require(out.good(), "the input can be written to a scratch file");
  return path;
}

std::string WriteScratchFile(std::string_view name, const uint8_t* data, std::size_t size) {
  return WriteScratchFile(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Require(in.good(), "a file the target wrote can be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vxu::fuzz
