/*
 * Combines several discoverers behind the same interface. Each of the four operations passes its
 * own member pointer to one shared loop, so the rules for order and errors are written once per
 * class. One class needs every member to succeed and stops at the first error; the other stops at
 * the first success and reports errors only if no member succeeded. Neither stores results, so
 * each query asks the members again.
 */
#include "internal/discover/list.h"

#include <iterator>
#include <string_view>

namespace vxu::discover {
namespace {

// A pointer to one of the const operations of Discover. T is deduced from the operation passed in,
// and the call through the pointer is still virtual.
template <typename T>
using Operation = Result<std::vector<T>> (Discover::*)() const;

class List : public Discover {
 public:
  explicit List(std::vector<DiscoverPtr> discoverers) : discoverers_(std::move(discoverers)) {}

  // Kept as written ("AdditionalGIDs" beside "devices", "hooks", "mounts"): callers match these
  // texts.
  Result<std::vector<uint32_t>> AdditionalGIDs() const override {
    return concatenate(&Discover::AdditionalGIDs, "AdditionalGIDs");
  }
  Result<std::vector<Device>> Devices() const override {
    return concatenate(&Discover::Devices, "devices");
  }
  Result<std::vector<Hook>> Hooks() const override {
    return concatenate(&Discover::Hooks, "hooks");
  }
  Result<std::vector<Mount>> Mounts() const override {
    return concatenate(&Discover::Mounts, "mounts");
  }

 private:
  template <typename T>
  Result<std::vector<T>> concatenate(Operation<T> operation, std::string_view what) const {
    std::vector<T> all;
    for (size_t i = 0; i < discoverers_.size(); ++i) {
      // Every member is dereferenced without a check, so a list must not be given a null one.
      auto found = ((*discoverers_[i]).*operation)();
      if (!found) {
        // Positions count from zero, so a failure of the second member reads "discoverer 1". What
        // earlier members found is dropped with the return.
        return Fail(Wrapf("error discovering {} for discoverer {}: {}", what, i, found.error()));
      }
      all.insert(all.end(), std::make_move_iterator(found->begin()),
                 std::make_move_iterator(found->end()));
    }
    return all;
  }

  std::vector<DiscoverPtr> discoverers_;
};

class FirstOf : public Discover {
 public:
  explicit FirstOf(std::vector<DiscoverPtr> discoverers) : discoverers_(std::move(discoverers)) {}

  Result<std::vector<uint32_t>> AdditionalGIDs() const override {
    return first(&Discover::AdditionalGIDs);
  }
  Result<std::vector<Device>> Devices() const override { return first(&Discover::Devices); }
  Result<std::vector<Hook>> Hooks() const override { return first(&Discover::Hooks); }
  Result<std::vector<Mount>> Mounts() const override { return first(&Discover::Mounts); }

 private:
  template <typename T>
  Result<std::vector<T>> first(Operation<T> operation) const {
    // Kept until the loop ends, since a later success makes these errors irrelevant; they are then
    // discarded without being reported.
    std::vector<Error> failures;
    for (const auto& discoverer : discoverers_) {
      auto found = ((*discoverer).*operation)();
      if (found)
        return found;
      failures.push_back(found.error());
    }
    if (auto joined = Error::Join(std::move(failures)))
      return Fail(*joined);
    // Reached only when there are no members, hence no failures to join: the result is an empty
    // success, not an error.
    return {};
  }

  std::vector<DiscoverPtr> discoverers_;
};

}  // namespace

DiscoverPtr NewList(std::vector<DiscoverPtr> discoverers) {
  return std::make_shared<List>(std::move(discoverers));
}

DiscoverPtr NewFirstOf(std::vector<DiscoverPtr> discoverers) {
  // Done before the object is built, because first() dereferences each member unchecked.
  std::erase(discoverers, nullptr);
  return std::make_shared<FirstOf>(std::move(discoverers));
}

}  // namespace vxu::discover
