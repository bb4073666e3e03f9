/*
 * Answers questions about packages and diversions by running dpkg's own command-line programs.
 * NewDpkg decides once which implementation the caller gets, so callers need no test for dpkg of
 * their own. Each Dpkg method goes through run, which returns the standard output or an error.
 */
#include "cmd/vxu-ctk/rootless/packages.h"

#include <vector>

#include "internal/base/child_process.h"
#include "internal/lookup/executable.h"

namespace vxu::ctk::rootless {
namespace {

// Removes all line breaks at the end but no other white space; an empty text stays empty.
std::string withoutTrailingLineBreaks(std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// The program's standard output; a failure carries what it said on standard error.
Result<std::string> run(std::vector<std::string> args) {
  // Copied before args is moved into the command, because the error messages still need the name.
  const std::string program = args.front();
  ChildCommand command{.args = std::move(args)};
  if (auto ran = RunChild(command); !ran) {
    // With text on standard error the message reads "program: error: text"; without it the last
    // part is dropped, so no message ends in a bare colon.
    const std::string said = withoutTrailingLineBreaks(command.Stderr);
    return Fail(said.empty() ? Wrapf("{}: {}", program, ran.error())
                             : Errorf("{}: {}: {}", program, ran.error(), said));
  }
  return command.Stdout;
}

class Dpkg : public Packages {
 public:
  // dpkg-query exits with an error when no package matches. Other failures look the same here, so
  // false can also mean that the query could not be made.
  bool Owns(const std::string& path) const override {
    return run({"dpkg-query", "--search", path}).has_value();
  }

  Result<std::string> TrueName(const std::string& path) const override {
    auto name = run({"dpkg-divert", "--truename", path});
    if (!name)
      return Fail(name.error());
    // The program prints the path followed by a line break, which would otherwise become part of
    // the file name.
    return withoutTrailingLineBreaks(std::move(*name));
  }

  Result<> Divert(const std::string& path, const std::string& to, bool moveFile) override {
    // The rename choice is spelled out both ways instead of being left to dpkg-divert's default.
    // --local makes the diversion apply to the files of all packages.
    auto done = run({"dpkg-divert", "--local", moveFile ? "--rename" : "--no-rename", "--divert",
                     to, "--add", path});
    return done ? Result<>() : Result<>(Fail(done.error()));
  }

  Result<> Undivert(const std::string& path, const std::string& to) override {
    // Naming the target makes dpkg-divert refuse when the recorded diversion points elsewhere, so
    // a different diversion of the same path is not removed.
    auto done = run({"dpkg-divert", "--local", "--rename", "--divert", to, "--remove", path});
    return done ? Result<>() : Result<>(Fail(done.error()));
  }
};

// A host without dpkg: no package ships the client, nothing is diverted.
class NoPackages : public Packages {
 public:
  bool Owns(const std::string&) const override { return false; }
  Result<std::string> TrueName(const std::string& path) const override { return path; }
  // Fails rather than doing nothing, so a caller cannot take the path for diverted. The queries
  // above still succeed, with the answers that fit a host without packages.
  Result<> Divert(const std::string&, const std::string&, bool) override {
    return Fail(Error("no package manager to divert with"));
  }
  Result<> Undivert(const std::string&, const std::string&) override {
    return Fail(Error("no package manager to divert with"));
  }
};

}  // namespace

std::unique_ptr<Packages> NewDpkg(std::shared_ptr<const logger::Logger> logger) {
  const auto programs = lookup::NewExecutableLocator(std::move(logger), "");
  const auto found = [&](const std::string& program) {
    auto paths = programs->Locate(program);
    return paths && !paths->empty();
  };
  // Both programs are required, since Dpkg uses one for ownership and the other for diversions. A
  // host with only one of them is treated as having neither.
  if (!found("dpkg-divert") || !found("dpkg-query"))
    return std::make_unique<NoPackages>();
  return std::make_unique<Dpkg>();
}

}  // namespace vxu::ctk::rootless
