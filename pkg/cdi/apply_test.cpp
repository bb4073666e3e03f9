/*
 * Applies container edits to OCI specifications held as ordered JSON and compares the members that
 * result, including the order of array elements and, in one test, of keys. Many tests start from a
 * fresh runc default spec, where edits meet existing entries; others use small literals to show
 * what happens to missing, null or mistyped members. Where an application must fail, a copy taken
 * before the call usually shows that nothing was changed. The last test needs no JSON: it covers
 * how several edits are merged into one before they are applied.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/container_edits.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

// config.json as `runc spec` writes it.
ordered_json runcSpec() {
  // CDI_TESTDATA is joined to the file name as adjacent string literals, so the build has to
  // define it as a quoted string. The file is parsed again at each call, so a test may change its
  // spec freely.
  return ordered_json::parse(testsupport::ReadText(CDI_TESTDATA "/runc-config.json"));
}

// Keeps the order of the array, since runc mounts in list order and the mount test compares
// positions. The spec must already have "mounts": operator[] on a const JSON value does not insert
// a missing key.
std::vector<std::string> destinations(const ordered_json& spec) {
  std::vector<std::string> out;
  for (const auto& m : spec["mounts"])
    out.push_back(m["destination"]);
  return out;
}

TEST(Apply, EnvReplacesByNameOrAppends) {
  ordered_json spec = runcSpec();
  // The runc default environment already has a TERM, so this makes a second one. The expected list
  // holds TERM once, before the appended names: the edit leaves a single entry for the name.
  spec["process"]["env"].push_back("TERM=dumb");
  ContainerEdits edits{.env = {"TERM=vt100", "VXU_VISIBLE_DEVICES=void", "EMPTY="}};
  ASSERT_TRUE(edits.Apply(spec));
  EXPECT_EQ(spec["process"]["env"],
            ordered_json({"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                          "TERM=vt100", "VXU_VISIBLE_DEVICES=void", "EMPTY="}));
}

TEST(Apply, DeviceNodesAreCompletedFromTheHostNode) {
  ordered_json spec = runcSpec();
  ContainerEdits edits;
  // /dev/null is the character device 1:3 on every Linux host.
  edits.deviceNodes = {{.path = "/dev/kpx0", .hostPath = "/dev/null"},
                       {.path = "/dev/null", .permissions = "rw", .uid = 1000}};
  // The streamed message is evaluated only when the assertion fails, so Apply runs once on
  // success. After a failure the second call meets the same error, because a failed call changes
  // nothing.
  ASSERT_TRUE(edits.Apply(spec)) << edits.Apply(spec).error().Text();
  struct stat host {};
  ASSERT_EQ(::stat("/dev/null", &host), 0);
  // The mode is read from the machine rather than fixed, as it can differ between hosts. The mask
  // drops the file type bits: a character device with mode 020666 leaves 0666, which is 438 in the
  // JSON.
  const uint32_t mode = host.st_mode & 0777;
  // Doubled braces are literal braces for fmt, and {0} is used for both nodes. The second node
  // shows that a given uid wins while the gid is still filled in.
  EXPECT_EQ(
      spec["linux"]["devices"],
      ordered_json::parse(fmt::format(
          R"([{{"path":"/dev/kpx0","type":"c","major":1,"minor":3,"fileMode":{0},"uid":0,"gid":0}},
                    {{"path":"/dev/null","type":"c","major":1,"minor":3,"fileMode":{0},"uid":1000,"gid":0}}])",
          mode)));
  // Device rules take effect in list order, so the deny-all rule of the runc default has to stay
  // first and the allow rules follow it.
  const ordered_json& rules = spec["linux"]["resources"]["devices"];
  EXPECT_EQ(rules[0], ordered_json::parse(R"({"allow":false,"access":"rwm"})"));
  EXPECT_EQ(rules[1],
            ordered_json::parse(R"({"allow":true,"type":"c","major":1,"minor":3,"access":"rwm"})"));
  // A rule holds no path. Both nodes are 1:3, and only the different access, "rwm" by default and
  // "rw" as given, makes this a rule of its own.
  EXPECT_EQ(rules[2],
            ordered_json::parse(R"({"allow":true,"type":"c","major":1,"minor":3,"access":"rw"})"));

  // The same path again replaces the node; an identical rule is not added twice.
  ContainerEdits again{
      .deviceNodes = {{.path = "/dev/kpx0", .hostPath = "/dev/null", .fileMode = 0600}}};
  ASSERT_TRUE(again.Apply(spec));
  // The node keeps index 0 and takes the given mode 0600 instead of the host's. Its rule, c 1:3
  // with "rwm", is equal to rules[1], so the count stays at three.
  EXPECT_EQ(spec["linux"]["devices"].size(), 2u);
  EXPECT_EQ(spec["linux"]["devices"][0]["fileMode"], 0600);
  EXPECT_EQ(spec["linux"]["resources"]["devices"].size(), 3u);
}

TEST(Apply, BlockNodesFifosAndGivenNumbers) {
  testsupport::TempTree dir;
  const std::string block = dir.Path("blk"), fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0640), 0);
  // Making a block node needs a privilege that ordinary users lack. The skip leaves the whole
  // test, including the FIFO and the fully described node.
  if (::mknod(block.c_str(), S_IFBLK | 0660, makedev(7, 42)) != 0)
    GTEST_SKIP() << "needs root";
  // mknod and mkfifo reduce the mode by the umask: with 022, 0660 would become 0640. Setting the
  // modes again makes the exact numbers below hold under any umask.
  ASSERT_EQ(::chmod(block.c_str(), 0660), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0640), 0);
  ordered_json spec = runcSpec();
  ContainerEdits edits{.deviceNodes = {
                           {.path = "/dev/blk", .hostPath = block},
                           {.path = "/dev/fifo", .hostPath = fifo},
                           // Fully described: no host node needed.
                           {.path = "/dev/virt", .type = "u", .major = 240, .minor = 1},
                       }};
  ASSERT_TRUE(edits.Apply(spec)) << edits.Apply(spec).error().Text();
  // JSON has no octal numbers: 0660 is 6*64 + 6*8 = 432, and the FIFO's 0640 is 6*64 + 4*8 = 416.
  EXPECT_EQ(
      spec["linux"]["devices"][0],
      ordered_json::parse(
          R"({"path":"/dev/blk","type":"b","major":7,"minor":42,"fileMode":432,"uid":0,"gid":0})"));
  // A FIFO has no device numbers, so "major" and "minor" are left out rather than written as 0.
  EXPECT_EQ(
      spec["linux"]["devices"][1],
      ordered_json::parse(R"({"path":"/dev/fifo","type":"p","fileMode":416,"uid":0,"gid":0})"));
  // Without a look at the host there is no mode or owner to take over, so those members are
  // absent.
  EXPECT_EQ(spec["linux"]["devices"][2],
            ordered_json::parse(R"({"path":"/dev/virt","type":"u","major":240,"minor":1})"));
  const ordered_json& rules = spec["linux"]["resources"]["devices"];
  ASSERT_EQ(rules.size(), 3u);  // the FIFO has no cgroup rule
  EXPECT_EQ(rules[1]["type"], "b");
  // "u" is an unbuffered character device. The node keeps that letter, but cgroup rules know only
  // "a", "b" and "c", so the rule says "c".
  EXPECT_EQ(rules[2], ordered_json::parse(
                          R"({"allow":true,"type":"c","major":240,"minor":1,"access":"rwm"})"));
}

TEST(Apply, HostNodeProblemsAreErrorsAndChangeNothing) {
  testsupport::TempTree dir;
  testsupport::WriteText(dir.Path("file"), "x");
  struct Case {
    DeviceNode node;
    std::string message;
  };
  // The three ways a host node can fail to complete an edit: it cannot be examined, it is not a
  // device, or it contradicts the type given in the edit.
  for (const auto& c : std::vector<Case>{
           {{.path = "/dev/gone", .hostPath = dir.Path("gone")},
            R"(failed to examine host device node ")" + (dir.Path("gone")) +
                R"(": No such file or directory)"},
           {{.path = "/dev/file", .hostPath = dir.Path("file")}, "is not a device node"},
           {{.path = "/dev/null", .type = "b"},
            R"(type "b" differs from the host node's type "c")"},
       }) {
    ordered_json spec = runcSpec();
    const ordered_json before = spec;
    // The valid env edit is there to expose a partial application: A=1 would show up in the
    // comparison with the earlier copy.
    ContainerEdits edits{.env = {"A=1"}, .deviceNodes = {c.node}};
    auto applied = edits.Apply(spec);
    ASSERT_FALSE(applied) << c.message;
    EXPECT_THAT(applied.error().Text(), HasSubstr(c.message));
    EXPECT_EQ(spec, before);
  }
}

TEST(Apply, MountsReplaceByDestinationAndParentsComeFirst) {
  ordered_json spec = runcSpec();
  ContainerEdits edits{.mounts = {
                           {"/host/a/b", "/opt/a/b", {"ro", "bind"}, ""},
                           {"/host/a", "/opt/a", {"bind"}, "bind"},
                           {"tmpfs", "/dev/shm/", {"size=1m"}, "tmpfs"},
                       }};
  ASSERT_TRUE(edits.Apply(spec));
  // Mounts are ordered by the number of path components, and equal depths keep their earlier
  // order. So /sys moves ahead of /dev/pts, and /opt/a/b, though listed first in the edits, ends
  // up behind /opt/a. A child mounted first would be hidden by its parent. "/dev/shm/" takes the
  // place of "/dev/shm": the trailing slash counts neither for the match nor for the depth.
  EXPECT_EQ(destinations(spec),
            (std::vector<std::string>{"/proc", "/dev", "/sys", "/dev/pts", "/dev/shm/",
                                      "/dev/mqueue", "/opt/a", "/sys/fs/cgroup", "/opt/a/b"}));
  // The mount is replaced as a whole: no option of the default /dev/shm is carried over, and the
  // destination is kept as spelled in the edit.
  EXPECT_EQ(
      spec["mounts"][4],
      ordered_json::parse(
          R"({"destination":"/dev/shm/","type":"tmpfs","source":"tmpfs","options":["size=1m"]})"));
  // An empty type is left out of the JSON, unlike the "tmpfs" above.
  EXPECT_EQ(spec["mounts"][8],
            ordered_json::parse(
                R"({"destination":"/opt/a/b","source":"/host/a/b","options":["ro","bind"]})"));
}

TEST(Apply, HooksGoToTheirHookPoint) {
  ordered_json spec = runcSpec();
  ContainerEdits edits{
      .hooks = {
          {"createContainer", "/usr/bin/vxu-cdi-hook", {"vxu-cdi-hook", "chmod"}, {}, std::nullopt},
          {"poststop", "/bin/rel", {}, {"A=1"}, 10},
          {"createContainer", "/bin/second", {}, {}, std::nullopt},
      }};
  ASSERT_TRUE(edits.Apply(spec));
  // Hooks are grouped by name and keep their order within a group, even with another hook point in
  // between. Empty args, empty env and an absent timeout are not written.
  EXPECT_EQ(spec["hooks"], ordered_json::parse(R"({
    "createContainer": [{"path":"/usr/bin/vxu-cdi-hook","args":["vxu-cdi-hook","chmod"]},{"path":"/bin/second"}],
    "poststop": [{"path":"/bin/rel","env":["A=1"],"timeout":10}]})"));

  // "preStart" differs from the valid "prestart" in one capital letter, so names are compared
  // exactly. The spec already carries the hooks from above, and these have to survive too.
  for (const std::string name : {"", "preStart"}) {
    const ordered_json before = spec;
    ContainerEdits bad{.env = {"B=2"}, .hooks = {{.hookName = name, .path = "/h"}}};
    EXPECT_EQ(bad.Apply(spec).error().Text(), "unknown hook name \"" + name + "\"");
    EXPECT_EQ(spec, before);
  }
}

TEST(Apply, AdditionalGidsSkipZeroAndDuplicates) {
  ordered_json spec = runcSpec();
  spec["process"]["user"]["additionalGids"] = {5};
  ContainerEdits edits{.additionalGids = {44, 44, 0, 5, 107}};
  ASSERT_TRUE(edits.Apply(spec));
  // Starting from [5], the edit adds 44, skips the second 44, the 0 and the 5 that is already
  // there, and then adds 107.
  EXPECT_EQ(spec["process"]["user"],
            ordered_json::parse(R"({"uid":0,"gid":0,"additionalGids":[5,44,107]})"));

  ordered_json bare = ordered_json::object();
  // When every group is skipped, not even an empty "process" or "user" may be created.
  ContainerEdits onlyZero{.additionalGids = {0}};
  ASSERT_TRUE(onlyZero.Apply(bare));
  EXPECT_EQ(bare, ordered_json::object());
}

TEST(Apply, IntelRdtAndNetDevices) {
  ordered_json spec = runcSpec();
  ContainerEdits edits{
      .intelRdt = IntelRdt{.closID = "clos1", .schemata = {"L3:0=f"}, .enableMonitoring = true},
      .netDevices = {{"eth1", "net1"}, {"eth2", ""}}};
  ASSERT_TRUE(edits.Apply(spec));
  EXPECT_EQ(
      spec["linux"]["intelRdt"],
      ordered_json::parse(R"({"closID":"clos1","schemata":["L3:0=f"],"enableMonitoring":true})"));
  // The key is the interface name on the host and "name" the one inside the container. An empty
  // second name gives an empty object, so no new name is asked for.
  EXPECT_EQ(spec["linux"]["netDevices"],
            ordered_json::parse(R"({"eth1":{"name":"net1"},"eth2":{}})"));
}

TEST(Apply, CreatesMissingMembersAndKeepsUnknownOnes) {
  // Neither "process", "linux", "hooks" nor "mounts" exists here, so each has to be created on the
  // way to the value written.
  ordered_json spec = ordered_json::parse(R"({"ociVersion":"1.0.2","x-extra":{"keep":true}})");
  ContainerEdits edits{.env = {"A=1"},
                       .deviceNodes = {{.path = "/dev/null"}},
                       .hooks = {{.hookName = "prestart", .path = "/h"}},
                       .mounts = {{"/a", "/b", {}, ""}},
                       .additionalGids = {7}};
  ASSERT_TRUE(edits.Apply(spec));
  EXPECT_EQ(spec["x-extra"], ordered_json::parse(R"({"keep":true})"));
  EXPECT_EQ(spec["process"]["env"], ordered_json({"A=1"}));
  EXPECT_EQ(spec["process"]["user"]["additionalGids"], ordered_json({7}));
  EXPECT_EQ(spec["linux"]["devices"][0]["path"], "/dev/null");
  // The allow rule is the first one here: no deny-all rule is made up for a spec that has none.
  EXPECT_EQ(spec["linux"]["resources"]["devices"][0]["allow"], true);
  EXPECT_EQ(spec["hooks"]["prestart"][0]["path"], "/h");
  EXPECT_EQ(spec["mounts"][0]["destination"], "/b");
}

TEST(Apply, MalformedSpecIsAnError) {
  ContainerEdits edits{.env = {"A=1"}};
  ordered_json notObject = ordered_json::array();
  EXPECT_THAT(edits.Apply(notObject).error().Text(), HasSubstr("a JSON object is needed"));
  ordered_json badEnv = ordered_json::parse(R"({"process":{"env":"A=1"}})");
  // The message names the member and the JSON type found there.
  EXPECT_EQ(edits.Apply(badEnv).error().Text(),
            R"(invalid OCI spec: OCI spec member "env" is a string)");
  EXPECT_EQ(badEnv, ordered_json::parse(R"({"process":{"env":"A=1"}})"));
}

// Each member that the edits write to is checked before anything changes: the first one met in the
// order of application is reported, and nothing the earlier edits did is left behind.
TEST(Apply, MembersOfTheWrongTypeChangeNothing) {
  // Every kind of edit is filled in, so each case below reaches its broken member. Apply does not
  // change the edits, so one const object serves all cases.
  const ContainerEdits edits{.env = {"A=1"},
                             .deviceNodes = {{.path = "/dev/null"}},
                             .hooks = {{.hookName = "prestart", .path = "/h"}},
                             .mounts = {{"/a", "/b", {}, ""}},
                             .intelRdt = IntelRdt{.closID = "c"},
                             .additionalGids = {7},
                             .netDevices = {{"eth1", "net1"}}};
  struct Case {
    std::string change;  // merged into the runc spec
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"process":[]})", R"(member "process" is a array)"},
           {R"({"linux":{"devices":{}}})", R"(member "devices" is a object)"},
           {R"({"linux":{"resources":{"devices":7}}})", R"(member "devices" is a number)"},
           {R"({"linux":{"resources":null,"devices":null},"mounts":{}})",
            R"(member "mounts" is a object)"},
           {R"({"hooks":{"prestart":"x"}})", R"(member "prestart" is a string)"},
           {R"({"process":{"user":{"additionalGids":true}}})",
            R"(member "additionalGids" is a boolean)"},
           {R"({"linux":{"netDevices":[]}})", R"(member "netDevices" is a array)"},
       }) {
    ordered_json spec = runcSpec();
    // A merge patch removes a member given as null and puts an object in place of an array. In the
    // fourth case "resources" and "devices" are therefore missing, not null, and "mounts" is an
    // object; whatever is created under "linux" before that error must be gone afterwards.
    spec.merge_patch(ordered_json::parse(c.change));
    const ordered_json before = spec;
    auto applied = edits.Apply(spec);
    ASSERT_FALSE(applied) << c.change;
    EXPECT_EQ(applied.error().Text(), "invalid OCI spec: OCI spec " + c.message);
    EXPECT_EQ(spec, before) << c.change;
  }

  // A device node that cannot be completed is met before the members it would be written to.
  ordered_json spec = ordered_json::parse(R"({"linux":"x"})");
  // "linux" is a string here as well, yet the error is about the host node: a node is completed
  // before its target is touched.
  ContainerEdits gone{.deviceNodes = {{.path = "/dev/gone-for-good"}}};
  EXPECT_THAT(gone.Apply(spec).error().Text(), HasSubstr("failed to examine host device node"));
  // Nodes are handled one at a time. The first one is completed and then fails on "linux", so the
  // missing second one is never reported.
  ContainerEdits fine{.deviceNodes = {{.path = "/dev/null"}, {.path = "/dev/gone-for-good"}}};
  EXPECT_EQ(fine.Apply(spec).error().Text(),
            R"(invalid OCI spec: OCI spec member "linux" is a string)");
}

TEST(Apply, NullMembersAreReplacedAndNewMembersGoLast) {
  ordered_json spec = ordered_json::parse(R"({"process":null,"linux":{"resources":{}},"z":1})");
  ContainerEdits edits{
      .env = {"A=1"}, .deviceNodes = {{.path = "/dev/null"}}, .intelRdt = IntelRdt{.closID = "c"}};
  ASSERT_TRUE(edits.Apply(spec));
  std::vector<std::string> keys, linuxKeys;
  for (const auto& [key, value] : spec.items())
    keys.push_back(key);
  for (const auto& [key, value] : spec["linux"].items())
    linuxKeys.push_back(key);
  // "process" was null and gets its value in place, so it stays the first key. Under "linux",
  // "devices" and "intelRdt" go behind the existing "resources", in the order they are applied.
  EXPECT_EQ(keys, (std::vector<std::string>{"process", "linux", "z"}));
  EXPECT_EQ(linuxKeys, (std::vector<std::string>{"resources", "devices", "intelRdt"}));
  EXPECT_EQ(spec["process"], ordered_json::parse(R"({"env":["A=1"]})"));
  EXPECT_EQ(spec["linux"]["resources"]["devices"].size(), 1u);
}

TEST(ContainerEdits, AppendAndIsEmpty) {
  ContainerEdits edits;
  EXPECT_TRUE(edits.IsEmpty());
  ContainerEdits other{.env = {"A=1"}, .intelRdt = IntelRdt{.closID = "x"}, .additionalGids = {1}};
  edits.Append(other);
  // This has no intelRdt, so the "x" set by the append before has to stay.
  edits.Append(ContainerEdits{.env = {"B=2"}, .additionalGids = {1}});
  EXPECT_EQ(edits.env, (std::vector<std::string>{"A=1", "B=2"}));
  // Append only joins the lists; duplicate groups are dropped later, by Apply.
  EXPECT_EQ(edits.additionalGids, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(edits.intelRdt->closID, "x");
  edits.Append(ContainerEdits{.intelRdt = IntelRdt{.closID = "y"}});
  // There is a single intelRdt, so the later one replaces the earlier.
  EXPECT_EQ(edits.intelRdt->closID, "y");
  // Emptiness is about what is present, not what it would do: group 0 alone writes nothing to a
  // spec, yet such edits are not empty.
  for (const auto& one :
       {ContainerEdits{.intelRdt = IntelRdt{}}, ContainerEdits{.additionalGids = {0}},
        ContainerEdits{.netDevices = {{"a", "b"}}}}) {
    EXPECT_FALSE(one.IsEmpty());
  }
}

}  // namespace
}  // namespace vxu::cdi
