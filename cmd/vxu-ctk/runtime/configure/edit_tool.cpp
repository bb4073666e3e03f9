// Applies engine operations to an engine's file and saves it, so that the end-to-end tests can
// show the engines files this system writes by paths the command line does not take (several
// runtimes added and removed in one file).
//
//   engine_edit_tool ENGINE FILE (add NAME PATH [default] | remove NAME)...
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/runtime/configure/configure.h"
#include "internal/cli/program.h"
#include "internal/logger/levelled.h"

namespace {

vxu::Result<> runOperations(vxu::engine::EngineConfig& config,
                            const std::vector<std::string>& ops) {
  for (size_t i = 0; i < ops.size(); ++i) {
    vxu::Result<> done;
    if (ops[i] == "add" && i + 2 < ops.size()) {
      const bool setAsDefault = i + 3 < ops.size() && ops[i + 3] == "default";
      done = config.AddRuntime(ops[i + 1], ops[i + 2], setAsDefault, {});
      i += setAsDefault ? 3 : 2;
    } else if (ops[i] == "remove" && i + 1 < ops.size()) {
      done = config.RemoveRuntime(ops[++i]);
    } else {
      return vxu::Fail(vxu::Errorf("unknown operation {}", ops[i]));
    }
    if (!done)
      return done;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  return vxu::cli::GuardMain("engine_edit_tool", [&] {
    if (argc < 3) {
      std::fprintf(stderr, "usage: %s ENGINE FILE OPERATION...\n", argv[0]);
      return 2;
    }
    auto config =
        vxu::ctk::runtime::configure::LoadEngine(argv[1], argv[2], vxu::logger::Default());
    vxu::Result<> done =
        config ? runOperations(**config, std::vector<std::string>(argv + 3, argv + argc))
               : vxu::Result<>(vxu::Fail(config.error()));
    if (done) {
      auto saved = (*config)->Save(argv[2]);
      done = saved ? vxu::Result<>() : vxu::Result<>(vxu::Fail(saved.error()));
    }
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().Text().c_str());
      return 1;
    }
    return 0;
  });
}
