/*
 * Checks the text form of the tracker's state in memory, and then the state file's behaviour on a
 * real file system. The StateText tests pass hand-built states and JSON strings through the
 * encoder and decoder. The StateFileTest tests run reads and writes against a temporary directory
 * where a regular file, directory, FIFO or symbolic link stands in the file's place. Both groups
 * share one sample state and one comparison helper. Many error texts are compared in full or by
 * prefix, so rewording them in the implementation fails tests here.
 */
#include "internal/vxu-tracker/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"

namespace vxu::vxutracker {
namespace {

namespace fs = std::filesystem;

// Indices 0, 2 and 10 sort as "0", "10", "2" in the text, so a round trip crosses both orders.
// Device 2 is exclusive yet has two holders, which also shows that coding and decoding do not
// enforce the holder limit.
TrackerState sampleState() {
  TrackerState data;
  data.Enabled = true;
  for (const int index : {0, 2, 10}) {
    data.VXUsStatus[index] = DeviceStatus{.UUID = "0x12C", .PartitionType = "spx_nps1"};
    data.VXUsInfo[index] = qovxu::DeviceInfo{
        .DrmDevices = {"/dev/dri/card" + std::to_string(index)}, .PartitionType = "spx_nps1"};
  }
  data.VXUsStatus[2].Accessibility = ExclusiveAccess;
  data.VXUsStatus[2].ContainerIds = {"<a&b>", "c"};
  data.Containers["c"] = ContainerRuntime{.Runtime = "/usr/sbin/runc", .Root = "/run/x"};
  return data;
}

void expectSameState(const TrackerState& got, const TrackerState& want) {
  EXPECT_EQ(got.Enabled, want.Enabled);
  EXPECT_EQ(got.VXUsStatus, want.VXUsStatus);
  EXPECT_EQ(got.Containers, want.Containers);
  // The sizes must match before the lookups below, because at() throws on an index that was not
  // read back. A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(got.VXUsInfo.size(), want.VXUsInfo.size());
  for (const auto& [index, info] : want.VXUsInfo) {
    EXPECT_EQ(got.VXUsInfo.at(index).DrmDevices, info.DrmDevices);
    EXPECT_EQ(got.VXUsInfo.at(index).PartitionType, info.PartitionType);
  }
}

// The map iterates 2 before 10, but the text must put "10" first, since "1" sorts before "2". The
// first expectation also fixes that no "containers" member appears while that map is empty.
TEST(StateText, ExactFormKeysOrderedAsTextAndEscaped) {
  TrackerState data;
  data.VXUsStatus[10] = DeviceStatus{.UUID = "0x12C", .PartitionType = "", .Accessibility = 1};
  data.VXUsStatus[2] = DeviceStatus{.ContainerIds = {"<a&b>"}};
  data.VXUsInfo[2] = qovxu::DeviceInfo{.DrmDevices = {"/dev/dri/card0"}, .PartitionType = "x"};
  EXPECT_EQ(EncodeVXUTrackerData(data),
            R"({"enabled":false,"vxusStatus":{"10":{"uuid":"0x12C","partitionType":"",)"
            R"("accessibility":1,"containerIds":[]},"2":{"uuid":"","partitionType":"",)"
            R"("accessibility":0,"containerIds":["\u003ca\u0026b\u003e"]}},)"
            R"("vxusInfo":{"2":{"DrmDevices":["/dev/dri/card0"],"PartitionType":"x"}}})"
            "\n");
  // One holder is enough to add the member, last in the object. Its unset Root is still written,
  // as "".
  data.Containers["c<1>"] = ContainerRuntime{.Runtime = "/usr/sbin/runc"};
  EXPECT_TRUE(EncodeVXUTrackerData(data).ends_with(
      R"(}},"containers":{"c\u003c1\u003e":{"runtime":"/usr/sbin/runc","root":""}}})"
      "\n"));
}

// Container ids come from the engines and may hold anything: each string is written the way
// the JSON text helpers write it (invalid UTF-8 replaced, U+2028 escaped), and reads back.
TEST(StateText, StringsThatNeedEscapes) {
  TrackerState data;
  data.VXUsStatus[0] = DeviceStatus{
      .UUID = "q\"b\\s", .ContainerIds = {"\n\t\x01", "\xC3\xA9\x7F", "\xFF", "\xE2\x80\xA8"}};
  const std::string text = EncodeVXUTrackerData(data);
  // The DEL byte and the two-byte character pass through raw, while the lone 0xFF becomes the
  // three bytes of U+FFFD.
  EXPECT_EQ(text,
            "{\"enabled\":false,\"vxusStatus\":{\"0\":{\"uuid\":\"q\\\"b\\\\s\","
            "\"partitionType\":\"\",\"accessibility\":0,\"containerIds\":[\"\\n\\t\\u0001\","
            "\"\xC3\xA9\x7F\",\"\xEF\xBF\xBD\",\"\\u2028\"]}},\"vxusInfo\":{}}\n");
  const auto decoded = DecodeVXUTrackerData(text);
  ASSERT_TRUE(decoded) << decoded.error().Text();
  EXPECT_EQ(decoded->VXUsStatus.at(0).UUID, "q\"b\\s");
  // Only the third id differs from what was stored: the replacement happened while encoding, so
  // decoding cannot bring 0xFF back.
  EXPECT_EQ(decoded->VXUsStatus.at(0).ContainerIds,
            (std::vector<std::string>{"\n\t\x01", "\xC3\xA9\x7F", "\xEF\xBF\xBD", "\xE2\x80\xA8"}));
}

TEST(StateText, RoundTripAndLenientReading) {
  const auto data = sampleState();
  const auto decoded = DecodeVXUTrackerData(EncodeVXUTrackerData(data));
  ASSERT_TRUE(decoded) << decoded.error().Text();
  expectSameState(*decoded, data);

  // Unknown keys, nulls and anything after the first value are ignored.
  const auto lenient = DecodeVXUTrackerData(
      R"({"vxusInfo":null,"other":[1],"vxusStatus":{"+3":{"uuid":null,"containerIds":null}}} trailing)");
  ASSERT_TRUE(lenient) << lenient.error().Text();
  EXPECT_FALSE(lenient->Enabled);
  // The key "+3" is read as index 3, and the null or absent members leave the defaults of
  // DeviceStatus.
  EXPECT_EQ(lenient->VXUsStatus, (std::map<int, DeviceStatus>{{3, DeviceStatus{}}}));
}

// Besides broken JSON and wrong types at each depth, three numbers are refused: 1.5 is no integer,
// 18446744073709551615 is 2^64-1 and exceeds a signed 64-bit value, and the key 99999999999 does
// not fit a 32-bit int.
TEST(StateText, MalformedOrMistypedStateIsAnError) {
  for (const char* text :
       {"", "not json", R"({"enabled":true,"vxusStatus":{)", "[]", R"({"enabled":"yes"})",
        R"({"vxusStatus":[]})", R"({"vxusStatus":{"x":{}}})", R"({"vxusStatus":{"0":5}})",
        R"({"vxusStatus":{"0":{"accessibility":1.5}}})",
        R"({"vxusStatus":{"0":{"accessibility":18446744073709551615}}})",
        R"({"vxusStatus":{"0":{"containerIds":"a"}}})",
        R"({"vxusStatus":{"0":{"containerIds":[1]}}})", R"({"vxusStatus":{"99999999999":{}}})",
        R"({"vxusInfo":{"0":{"DrmDevices":{}}}})", R"({"vxusInfo":{"0":{"PartitionType":7}}})"}) {
    EXPECT_FALSE(DecodeVXUTrackerData(text)) << text;
  }
}

// The members depend on their order: dir is initialised from tree, and path from dir. GoogleTest
// constructs a new fixture for each test, so no state file carries over.
class StateFileTest : public ::testing::Test {
 protected:
  testsupport::TempTree tree;
  const fs::path dir = tree.Root();
  const std::string path = (dir / "vxu-tracker.json").string();
};

TEST_F(StateFileTest, WrittenStateIsReadBackAndMarksTheTrackerInitialised) {
  EXPECT_EQ(StateFile(path).Exists(), false);
  // The umask belongs to the whole process and varies between environments, so it is fixed for the
  // write whose 0644 result is checked below, then restored.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(StateFile(path).Write(sampleState()));
  ::umask(old);
  EXPECT_EQ(StateFile(path).Exists(), true);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644);
  const auto read = StateFile(path).Read();
  ASSERT_TRUE(read) << read.error().Text();
  expectSameState(*read, sampleState());
  // A single entry means that the temporary file is gone after a successful write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(StateFileTest, ReadErrorsNameTheirStep) {
  // A missing file is an error to Read, although Exists answers false for it without an error.
  const auto missing = StateFile(path).Read();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "Error opening file, Error: open " + path + ": No such file or directory");

  fs::create_directory(path);  // opens, but cannot be read
  const auto directory = StateFile(path).Read();
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Text(),
            "Failed to decode JSON, Error: read " + path + ": Is a directory");
  fs::remove(path);

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // would wait for a writer if it were read
  const auto fifo = StateFile(path).Read();
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Text(),
            "Failed to decode JSON, Error: read " + path + ": not a regular file");
  fs::remove(path);

  // This one opens and reads normally, so the failure comes from the JSON itself; only the prefix
  // is compared, leaving the parser's wording free.
  testsupport::WriteText(path, R"({"enabled":tru)");
  const auto truncated = StateFile(path).Read();
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().Text().starts_with("Failed to decode JSON, Error: "))
      << truncated.error().Text();
}

TEST_F(StateFileTest, InitialisedCheckFailsOnlyWhenTheStatusIsUnknown) {
  tree.WriteFile("file", "x");
  // A regular file used as a directory makes stat fail with ENOTDIR, which, unlike a missing
  // entry, does not settle whether the tracker is initialised.
  const std::string unreachable = (dir / "file" / "vxu-tracker.json").string();
  const auto check = StateFile(unreachable).Exists();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().Text(), "Error checking file " + unreachable + ", Error:stat " +
                                      unreachable + ": Not a directory");
}

TEST_F(StateFileTest, WriteErrorsNameTheirStepAndKeepTheOldState) {
  const auto noDirectory = StateFile((dir / "missing" / "s.json").string()).Write({});
  ASSERT_FALSE(noDirectory);
  EXPECT_TRUE(noDirectory.error().Text().starts_with("Error creating temp file, Error: "))
      << noDirectory.error().Text();

  // A regular file cannot be renamed over a directory, so the write gets through its earlier steps
  // and fails at the last one.
  fs::create_directories(path);  // the state file's name is taken by a directory
  const auto blocked = StateFile(path).Write({});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Text().starts_with("Error renaming temp file: "))
      << blocked.error().Text();
  EXPECT_TRUE(fs::is_directory(path));
  // Only the blocking directory is left, so the failed rename also cleaned up its temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// Links planted in the file's place or in its temporary file's: the reader refuses them, the
// writer replaces them, and nothing they point to is read, created or changed.
TEST_F(StateFileTest, PlantedLinksAreNeverFollowed) {
  const std::string target = tree.WriteFile("target", "keep");
  const std::string missingTarget = tree.Path("created-through-link");
  const StateFile state(path);

  tree.Symlink("vxu-tracker.json", target);
  EXPECT_EQ(state.Exists(), true);
  const auto read = state.Read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(),
            "Error opening file, Error: open " + path + ": Too many levels of symbolic links");
  ASSERT_TRUE(state.Write(sampleState()));
  EXPECT_FALSE(fs::is_symlink(path));
  expectSameState(*state.Read(), sampleState());

  // The existing target would reveal an overwrite through the link, the missing one a file created
  // through it.
  for (const std::string& pointsTo : {target, missingTarget}) {
    fs::remove(path + ".tmp");
    tree.Symlink("vxu-tracker.json.tmp", pointsTo);
    ASSERT_TRUE(state.Write(TrackerState{})) << pointsTo;
    // symlink_status looks at the link itself; following it would report the dangling link as
    // absent even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp"))) << pointsTo;
  }
  EXPECT_EQ(testsupport::ReadText(target), "keep");
  EXPECT_FALSE(fs::exists(missingTarget));
  // The sample state written earlier was enabled, so false proves that the later writes took its
  // place.
  EXPECT_FALSE(state.Read()->Enabled);
}

TEST_F(StateFileTest, ReplacedFileKeepsItsPermissionBits) {
  testsupport::WriteText(path, "{}");
  // 0640 differs from the 0644 expected of a newly created file above, so the final check can tell
  // kept bits from default ones.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(StateFile(path).Write(sampleState()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640);
}

}  // namespace
}  // namespace vxu::vxutracker
