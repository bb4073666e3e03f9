/*
 * Checks the argument rewrite with tables of inputs and expected outputs, first on single volume
 * and mount values, then on whole command lines. A fixed path prefix stands in for the real
 * permission check, so results depend neither on the machine's files nor on the user who runs the
 * tests. Command lines that must be accepted go through a helper that turns an unknown option into
 * a test failure; those that must be refused call the rewrite directly and compare the reported
 * name. The tests share no state and can run in any order.
 */
#include "cmd/vxu-docker/rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::docker {
namespace {

using ::testing::ElementsAreArray;

// "/home/user" and everything below it is writable; nothing else is.
bool writableForTest(const std::string& path) {
  // Compares text only, so the paths in the tables need not exist. A bare volume name such as
  // "myvol" fails the comparison and counts as unwritable.
  return path.starts_with("/home/user");
}

// The rewritten arguments; an unknown option fails the test and gives an empty list.
std::vector<std::string> rewritten(const std::vector<std::string>& arguments) {
  auto result = RewriteArguments(arguments, writableForTest);
  if (!result) {
    // ADD_FAILURE records the failure and goes on; the ASSERT macros would not compile here,
    // because they return without a value.
    ADD_FAILURE() << "unknown option " << result.error().name << " in "
                  << ::testing::PrintToString(arguments);
    // Returning here keeps the dereference below from touching a result that holds an error. Every
    // expected list in the tables has at least one element, so the caller's comparison fails too.
    return {};
  }
  return *result;
}

TEST(RewriteVolume, UnwritableHostPathsBecomeReadOnly) {
  // The number of parts decides the outcome: "/data:/data:z" has three, so "z" gives way to "ro",
  // while "/a:/b:rw:extra" has four and keeps them all before the added ":ro". "/data" has no host
  // part and stays as it is, although the check would call that path unwritable.
  const struct {
    const char* volume;
    const char* want;
  } cases[] = {
      {"/data:/data", "/data:/data:ro"},
      {"/data:/data:rw", "/data:/data:ro"},
      {"/data:/data:z", "/data:/data:ro"},
      {"/data:/data:ro", "/data:/data:ro"},
      {"/a:/b:rw:extra", "/a:/b:rw:extra:ro"},
      {"myvol:/data", "myvol:/data:ro"},
      {"/data", "/data"},
      {"/home/user/work:/work", "/home/user/work:/work"},
      {"/home/user/work:/work:rw", "/home/user/work:/work:rw"},
  };
  for (const auto& c : cases) {
    // The left side is a std::string, so this compares contents although the table holds plain
    // character pointers. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(RewriteVolume(c.volume, writableForTest), c.want) << c.volume;
  }
}

TEST(RewriteMount, UnwritableBindSourcesGetReadonly) {
  // Keys and the type match in any letter case, but the output keeps the user's spelling. A bind
  // without a source is treated as unwritable, and a mount that names no type is left alone even
  // with an unwritable source. The quoted "source=/da,ta" is one field despite its comma, and its
  // quotes survive the rewrite.
  const struct {
    const char* mount;
    const char* want;
  } cases[] = {
      {"type=bind,source=/data,target=/data", "type=bind,source=/data,target=/data,readonly"},
      {"type=bind,src=/data,dst=/data,readonly=false", "type=bind,src=/data,dst=/data,readonly"},
      {"Type=BIND,Source=/data,target=/d,ro", "Type=BIND,Source=/data,target=/d,readonly"},
      {"type=bind,target=/d", "type=bind,target=/d,readonly"},
      {R"(type=bind,"source=/da,ta",target=/d)", R"(type=bind,"source=/da,ta",target=/d,readonly)"},
      // A line break ends the record the client reads: what follows it cannot undo the rewrite.
      {"type=bind,source=/data,target=/d\n,readonly=false",
       "type=bind,source=/data,target=/d,readonly"},
      {"type=bind,source=/home/user/x,target=/x", "type=bind,source=/home/user/x,target=/x"},
      {"type=volume,source=myvol,target=/v", "type=volume,source=myvol,target=/v"},
      {"source=/data,target=/v", "source=/data,target=/v"},
      {"type=tmpfs,target=/t", "type=tmpfs,target=/t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RewriteMount(c.mount, writableForTest), c.want) << c.mount;
  }
}

TEST(RewriteArguments, EverySpellingOfTheVolumeOptionIsRewritten) {
  // In "-itv" the "v" comes last, so the value is the next argument; in "-dv/b:/b" the rest of the
  // same argument is the value. In "-v=/var:/var" the "=" belongs to the option, so the path
  // checked is "/var". The last volume is writable and must stay unchanged among the rewritten
  // ones.
  const std::vector<std::string> arguments = {"run",
                                              "-v",
                                              "/data:/data",
                                              "--volume",
                                              "/etc:/etc:rw",
                                              "--volume=/srv:/srv",
                                              "-v/opt:/opt",
                                              "-v=/var:/var",
                                              "-itv",
                                              "/a:/a",
                                              "-dv/b:/b",
                                              "--mount",
                                              "type=bind,source=/c,target=/c",
                                              "--mount=type=bind,src=/d,dst=/d",
                                              "-v",
                                              "/home/user:/u",
                                              "img"};
  // Same length and order as the input: values change in place, and no argument is split, joined
  // or moved.
  const std::vector<std::string> want = {"run",
                                         "-v",
                                         "/data:/data:ro",
                                         "--volume",
                                         "/etc:/etc:ro",
                                         "--volume=/srv:/srv:ro",
                                         "-v/opt:/opt:ro",
                                         "-v=/var:/var:ro",
                                         "-itv",
                                         "/a:/a:ro",
                                         "-dv/b:/b:ro",
                                         "--mount",
                                         "type=bind,source=/c,target=/c,readonly",
                                         "--mount=type=bind,src=/d,dst=/d,readonly",
                                         "-v",
                                         "/home/user:/u",
                                         "img"};
  EXPECT_THAT(rewritten(arguments), ElementsAreArray(want));
}

TEST(RewriteArguments, OnlyTheOptionsOfCommandsThatCreateAContainerChange) {
  // Which word is the command depends on which options take values. In "--context run ps", "run"
  // is the value of "--context", so the command is "ps" and its "-v" stays. Likewise "--name"
  // takes "-v" as its value. "-verbose" reads as "-v" with the value "erbose", which has no ":"
  // and so passes unchanged. A volume option at the very end without a value is passed on, not
  // refused.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> want;
  } cases[] = {
      {{"create", "-v", "/etc:/x", "img"}, {"create", "-v", "/etc:/x:ro", "img"}},
      {{"container", "create", "--mount", "type=bind,src=/etc,dst=/x", "img"},
       {"container", "create", "--mount", "type=bind,src=/etc,dst=/x,readonly", "img"}},
      {{"container", "run", "-v", "/etc:/x", "img"},
       {"container", "run", "-v", "/etc:/x:ro", "img"}},
      // The client's own options come first; "-v" there is its version switch.
      {{"--context", "x", "-H", "unix:///s", "--tls", "-l=debug", "run", "-v", "/etc:/x", "img"},
       {"--context", "x", "-H", "unix:///s", "--tls", "-l=debug", "run", "-v", "/etc:/x:ro",
        "img"}},
      {{"-v", "run", "-v", "/etc:/x"}, {"-v", "run", "-v", "/etc:/x:ro"}},
      {{"--context", "run", "ps", "-v", "/x:/y"}, {"--context", "run", "ps", "-v", "/x:/y"}},
      // The image ends the options: the container's command is its own.
      {{"run", "--rm", "img", "grep", "-v", "key:value", "/etc/hosts"},
       {"run", "--rm", "img", "grep", "-v", "key:value", "/etc/hosts"}},
      {{"run", "--name", "-v", "-e", "A=b:c", "--rm=true", "-itp", "80:80", "img", "-v", "/a:/b"},
       {"run", "--name", "-v", "-e", "A=b:c", "--rm=true", "-itp", "80:80", "img", "-v", "/a:/b"}},
      {{"run", "-v", "/etc:/x", "--", "img", "-v", "/a:/b"},
       {"run", "-v", "/etc:/x:ro", "--", "img", "-v", "/a:/b"}},
      {{"ps", "-v", "/data:/data"}, {"ps", "-v", "/data:/data"}},
      {{"exec", "c", "run", "-v", "/x:/y"}, {"exec", "c", "run", "-v", "/x:/y"}},
      {{"container", "ls", "run", "-v", "/x:/y"}, {"container", "ls", "run", "-v", "/x:/y"}},
      {{"run", "img", "-v"}, {"run", "img", "-v"}},
      {{"run", "--volume"}, {"run", "--volume"}},
      {{"run", "-v"}, {"run", "-v"}},
      // "-e" takes a value, so the "v" after it belongs to that value.
      {{"run", "-ev/x:/y", "-verbose"}, {"run", "-ev/x:/y", "-verbose"}},
      {{"run", "--volumes-from", "c", "--volume-driver", "d", "img"},
       {"run", "--volumes-from", "c", "--volume-driver", "d", "img"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(rewritten(c.arguments), ElementsAreArray(c.want))
        << ::testing::PrintToString(c.arguments);
  }
}

// Options that are no switches, hidden ones and podman's common options among them, keep their
// values: the volumes after them are still rewritten. A group's options come before its command.
TEST(RewriteArguments, ValueOptionsOfEveryLevelKeepTheirValues) {
  // If "--systemd" were taken for a switch, "always" would count as the image and the volume after
  // it would pass without ":ro". The other value options before a volume guard against the same
  // mistake. "-t=false" is the opposite case: a switch with its value attached, which must not
  // swallow the next argument.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> want;
  } cases[] = {
      {{"run", "--systemd", "always", "-v", "/etc:/x", "img"},
       {"run", "--systemd", "always", "-v", "/etc:/x:ro", "img"}},
      {{"create", "--signature-policy", "/p.json", "-v", "/etc:/x", "img"},
       {"create", "--signature-policy", "/p.json", "-v", "/etc:/x:ro", "img"}},
      {{"--registries-conf", "/r.conf", "--network-backend", "cni", "run", "-v", "/etc:/x", "img"},
       {"--registries-conf", "/r.conf", "--network-backend", "cni", "run", "-v", "/etc:/x:ro",
        "img"}},
      {{"run", "--registries-conf", "/r.conf", "--root", "/s", "-v", "/etc:/x", "img"},
       {"run", "--registries-conf", "/r.conf", "--root", "/s", "-v", "/etc:/x:ro", "img"}},
      {{"run", "--net", "host", "--dns-opt", "ndots:1", "-t=false", "--rm=false", "-v", "/etc:/x",
        "img"},
       {"run", "--net", "host", "--dns-opt", "ndots:1", "-t=false", "--rm=false", "-v",
        "/etc:/x:ro", "img"}},
      {{"container", "--root", "/s", "--syslog", "-h", "run", "-v", "/etc:/x", "img"},
       {"container", "--root", "/s", "--syslog", "-h", "run", "-v", "/etc:/x:ro", "img"}},
      {{"pod", "create", "--name", "p", "-v", "/etc:/x", "--volume=/srv:/s", "-nq", "p"},
       {"pod", "create", "--name", "p", "-v", "/etc:/x:ro", "--volume=/srv:/s:ro", "-nq", "p"}},
      {{"pod", "--log-level", "debug", "create", "--infra", "-v", "/etc:/x"},
       {"pod", "--log-level", "debug", "create", "--infra", "-v", "/etc:/x:ro"}},
      {{"pod", "clone", "--destroy", "-v", "/etc:/x", "p", "q"},
       {"pod", "clone", "--destroy", "-v", "/etc:/x:ro", "p", "q"}},
      // Only "pod create" creates; "-n" is an option of pods, not of containers.
      {{"pod", "rm", "-v", "/etc:/x"}, {"pod", "rm", "-v", "/etc:/x"}},
      {{"container", "--help"}, {"container", "--help"}},
      // Past the command's first operand, and past the command of other command lines, every
      // option is the container's or the command's own.
      {{"run", "img", "--bogus", "-Z"}, {"run", "img", "--bogus", "-Z"}},
      {{"ps", "--bogus"}, {"ps", "--bogus"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(rewritten(c.arguments), ElementsAreArray(c.want))
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(RewriteArguments, AnOptionTheWrapperDoesNotKnowStopsIt) {
  // The name is reported without its value, so "--bogus=x" gives "--bogus", and from a group only
  // the unknown letter is named: "-itZ" gives "-Z". Known options differ by level: "--rm" is
  // accepted after "run" but refused between "container" and "run", and for "pod create". "--bogus
  // ps" is refused although "ps" creates nothing, since the option stands before the command. The
  // last row shows that a volume already handled does not end the check.
  const struct {
    std::vector<std::string> arguments;
    const char* unknown;
  } cases[] = {
      {{"run", "--bogus", "x", "-v", "/etc:/x", "img"}, "--bogus"},
      {{"run", "--bogus=x", "-v", "/etc:/x", "img"}, "--bogus"},
      {{"run", "-itZ", "-v", "/etc:/x", "img"}, "-Z"},
      {{"run", "-n", "p", "img"}, "-n"},
      {{"--bogus", "x", "run", "-v", "/etc:/x", "img"}, "--bogus"},
      {{"--bogus", "ps"}, "--bogus"},
      {{"-Dz", "ps"}, "-z"},
      {{"--", "run", "-v", "/etc:/x", "img"}, "--"},
      {{"container", "--rm", "run", "-v", "/etc:/x", "img"}, "--rm"},
      {{"container", "--", "run", "-v", "/etc:/x", "img"}, "--"},
      {{"pod", "create", "--rm", "-v", "/etc:/x"}, "--rm"},
      {{"create", "--volume", "/etc:/x", "--bogus"}, "--bogus"},
  };
  for (const auto& c : cases) {
    const auto result = RewriteArguments(c.arguments, writableForTest);
    // ASSERT ends the test at the first accepted row, because calling error() on a result that
    // holds a value is undefined.
    ASSERT_FALSE(result) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.error().name, c.unknown) << ::testing::PrintToString(c.arguments);
  }
}

TEST(KeptClientPath, SitsBesideTheInvokedName) {
  EXPECT_EQ(KeptClientPath("docker"), "sdocker");
  EXPECT_EQ(KeptClientPath("/usr/bin/docker"), "/usr/bin/sdocker");
  // The directory part is kept even when relative, and the prefix does not depend on the client
  // being called "docker".
  EXPECT_EQ(KeptClientPath("./podman"), "./spodman");
}

}  // namespace
}  // namespace vxu::docker
