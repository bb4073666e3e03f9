// The devices a container requests: every device, explicitly none, nothing at all, or a list of
// identifiers (indices, unique ids or CDI names).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::config::image {

class VisibleDevices {
 public:
  virtual ~VisibleDevices() = default;
  virtual bool Has(std::string_view id) const = 0;
  virtual std::vector<std::string> List() const = 0;
};

// Every device: Has any non-empty identifier; the list is "all".
class AllDevices final : public VisibleDevices {
 public:
  bool Has(std::string_view id) const override { return !id.empty(); }
  std::vector<std::string> List() const override { return {"all"}; }
};

// Explicitly no device: the list is one empty identifier.
class NoDevices final : public VisibleDevices {
 public:
  bool Has(std::string_view) const override { return false; }
  std::vector<std::string> List() const override { return {""}; }
};

// Nothing requested: the list is empty.
class NothingRequested final : public VisibleDevices {
 public:
  bool Has(std::string_view) const override { return false; }
  std::vector<std::string> List() const override { return {}; }
};

// An explicit list. An identifier given more than once keeps the position of its last occurrence;
// the list shows the empty text at the earlier ones.
class DeviceList final : public VisibleDevices {
 public:
  explicit DeviceList(const std::vector<std::string>& idsOrCommaSeparated);
  bool Has(std::string_view id) const override;
  std::vector<std::string> List() const override;

 private:
  std::size_t len_ = 0;
  std::map<std::string, std::size_t, std::less<>> lookup_;
};

// The first of `ids` that is "all", "none", or "" or "void" decides the kind; with none of them
// every identifier is split at "," into a device list.
std::shared_ptr<const VisibleDevices> NewVisibleDevices(const std::vector<std::string>& ids);

}  // namespace vxu::config::image
