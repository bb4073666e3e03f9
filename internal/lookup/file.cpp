#include "internal/lookup/file.h"

#include <algorithm>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/logger/levelled.h"
#include "internal/lookup/filters.h"
#include "internal/lookup/glob.h"

namespace vxu::lookup {
namespace {

std::vector<std::string> searchPrefixes(const LocatorOptions& settings) {
  std::vector<std::string_view> seen;
  std::vector<std::string> prefixes;
  prefixes.reserve(settings.searchPaths.size());
  for (const auto& path : settings.searchPaths) {
    if (std::ranges::find(seen, path) != seen.end())
      continue;
    seen.push_back(path);
    prefixes.push_back(JoinPath({settings.root, path}));
  }
  if (prefixes.empty())
    prefixes.push_back(settings.root);
  return prefixes;
}

}  // namespace

const Error& ErrNotFound() {
  static const Error err("not found");
  return err;
}

FileLocator::FileLocator(LocatorOptions options) : settings_(std::move(options)) {
  if (!settings_.logger)
    settings_.logger = logger::Default();
  if (!settings_.filter)
    settings_.filter = AssertFile;
  prefixes_ = searchPrefixes(settings_);
}

Result<std::vector<std::string>> FileLocator::Locate(const std::string& pattern) const {
  const auto& log = *settings_.logger;
  // Every create locates dozens of patterns and candidates: their debug lines are only built when
  // the log keeps them.
  const bool debug = log.Enabled(logger::Level::Debug);
  if (debug)
    log.Debugf("Locating {} in {}", Quote(pattern), GoList(prefixes_));
  std::vector<std::string> found;
  for (const auto& prefix : prefixes_) {
    const std::string joined = JoinPath({prefix, pattern});
    auto matches = GlobWithTypes(joined, listings());
    if (!matches) {
      if (debug)
        log.Debugf("Checking pattern '{}' failed: {}", joined, matches.error());
      continue;
    }
    for (auto& candidate : *matches) {
      if (debug)
        log.Debugf("Checking candidate '{}'", candidate.path);
      if (auto accepted = accept(candidate); !accepted) {
        if (debug)
          log.Debugf("Candidate '{}' does not meet requirements: {}", candidate.path,
                     accepted.error());
        continue;
      }
      found.push_back(std::move(candidate.path));
      if (settings_.count > 0 && std::ssize(found) == settings_.count) {
        // Kept as written ("1 candidates"): log readers match this line.
        if (debug)
          log.Debugf("Found {} candidates; ignoring further candidates", found.size());
        return found;
      }
    }
  }
  if (found.empty())
    return Fail(Wrapf("pattern {} {}", pattern, ErrNotFound()));
  return found;
}

Result<> FileLocator::accept(const GlobMatch& candidate) const {
  return settings_.filter(candidate.path);
}

namespace {

// A locator whose check the type of a candidate, from the listing or lstat that found it, answers
// without stat'ing it again: the /dev directories the device locator searches hold dozens of
// nodes. Where its patterns share directories (/dev/dri holds both the "card*" and the "renderD*"
// nodes), each is listed once.
class TypeCheckedLocator final : public FileLocator {
 public:
  using TypeCheck = Result<> (*)(const std::string& path, unsigned char type);
  enum class Listings { Afresh, Shared };

  TypeCheckedLocator(LocatorOptions options, TypeCheck check, Listings listings)
      : FileLocator(std::move(options)),
        check_(check),
        shareListings_(listings == Listings::Shared) {}

 protected:
  Result<> accept(const GlobMatch& candidate) const override {
    return check_(candidate.path, candidate.type);
  }
  ListingCache* listings() const override { return shareListings_ ? &listings_ : nullptr; }

 private:
  TypeCheck check_;
  bool shareListings_;
  mutable ListingCache listings_;
};

}  // namespace

std::shared_ptr<const FileLocator> NewFileLocator(LocatorOptions options) {
  return std::make_shared<const FileLocator>(std::move(options));
}

std::shared_ptr<const Locator> NewDirectoryLocator(LocatorOptions options) {
  options.filter = AssertDirectory;
  return std::make_shared<const TypeCheckedLocator>(std::move(options), AssertDirectoryOfType,
                                                    TypeCheckedLocator::Listings::Afresh);
}

std::shared_ptr<const Locator> NewCharDeviceLocator(LocatorOptions options) {
  options.searchPaths = {"", "/dev"};
  options.filter = AssertCharDevice;
  return std::make_shared<const TypeCheckedLocator>(std::move(options), AssertCharDeviceOfType,
                                                    TypeCheckedLocator::Listings::Shared);
}

}  // namespace vxu::lookup
