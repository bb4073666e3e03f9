/*
 * Checks reading and writing against each other: most tests parse a small text, build its tree and
 * compare either single nodes or the text written back. The round-trip tests need input already in
 * the writer's form, since blank lines, spacing and value notation are not kept in the tree. The
 * layout test also builds a second tree without comments from an edited table and lays the first
 * tree's order and comments over it.
 */
#include <gtest/gtest.h>

#include "internal/tomltree/read.h"
#include "internal/tomltree/write.h"

namespace vxu::tomltree {
namespace {

// Both flags are off, so keys keep the tree's order and comment text is written exactly as it was
// read.
constexpr WriteStyle asRead{};

// The same text goes in twice: once parsed for the values, once raw, because the positions in the
// parsed table refer to it and the comments are only there.
Node read(std::string_view text, const ReadOptions& options = {}) {
  return Read(toml::parse(text), text, options);
}

// A file in the form the writer gives keeps every comment, its place and the order of the keys.
TEST(ReadWrite, AWrittenFileReadsBackToItself) {
  // Already in the writer's form: one-line values, one blank line before each header and its
  // comments. The odd spacing after some hashes must survive, and the "#" inside the `notes`
  // string must not be taken for a comment.
  const std::string text = R"(# Managed by hand; see the runbook.
version = 2
zeta = "last key first" # why it comes first
alpha = ["a", "b"] #tight comment
when = 1979-05-27T07:32:00Z
point = {x = 1, y = "two"}

# Between tables, about the CRI plugin.
[plugins."io.containerd.grpc.v1.cri"] # the header's own note
sandbox_image = "pause:3.9"
notes = "a # inside a string, \"quoted\" ] too"

[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
runtime_type = "io.containerd.runc.v2"

#   indented text after the hash stays indented
[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
SystemdCgroup = true

# about the list
[[mirrors]]
name = "a"

[[mirrors]]
name = "b"

[empty]

# the end
)";
  EXPECT_EQ(Write(read(text), asRead), text);
}

// The writer would not produce these layouts, so the nodes are checked instead of a round trip.
TEST(ReadWrite, CommentsOfOtherFormsFindTheirKeys) {
  const Node tree = read(R"(
  # indented comment
  mode = "legacy"   # trailing
list = [
  1,  # inside the value: part of the value, dropped with it
  2,
]   # after a multi-line value
text = """
# not a comment
"""  # after a multi-line string
[a.b]   # on a header
c.d = 1 # on a dotted key
[[arr]] # on an array's header
# inside an array of tables
x = 1 # on a key of an array's table
)");
  const auto& mode = tree.children.find("mode")->second;
  // The indentation before the "#" is dropped, while the space after it belongs to the text.
  EXPECT_EQ(mode.comment, std::vector<std::string>{" indented comment"});
  EXPECT_EQ(mode.trailing, " trailing");
  EXPECT_EQ(tree.children.find("list")->second.trailing, " after a multi-line value");
  EXPECT_EQ(tree.children.find("text")->second.trailing, " after a multi-line string");
  const Node& b = tree.children.find("a")->second.children.find("b")->second;
  EXPECT_EQ(b.trailing, " on a header");
  EXPECT_EQ(b.children.find("c")->second.children.find("d")->second.trailing, " on a dotted key");
  // An array of tables is a single node with no nodes for its inner keys, so even comments that
  // end a line inside it are gathered in `comment`, in the order of the text.
  EXPECT_EQ(tree.children.find("arr")->second.comment,
            (std::vector<std::string>{" on an array's header", " inside an array of tables",
                                      " on a key of an array's table"}));
}

// The dotted `log-level.note` is not a plain key and stays a comment, now above `level`, the next
// key below it.
TEST(ReadWrite, OnlyPlainKeysComeBackFromComments) {
  const std::string text = R"([runtime]
mode = "cdi"
# log-level.note = "x"
#level = "debug"
#mode = "legacy"
# [runtime.log-level]
# inner = 1
#[gone]
#key = "k"
)";
  const ReadOptions restore{.restoreCommentedKeys = true};
  const Node tree = read(text, restore);
  const Node& runtime = tree.children.find("runtime")->second;
  // An assertion that stops the test, because the next line dereferences the result of the lookup.
  ASSERT_TRUE(runtime.children.contains("level"));
  EXPECT_TRUE(runtime.children.find("level")->second.commented);
  EXPECT_FALSE(runtime.children.find("mode")->second.commented) << "the key in effect stays";
  // A commented header makes a table of commented keys, which is written commented again.
  for (const Node* table :
       {&runtime.children.find("log-level")->second, &tree.children.find("gone")->second}) {
    EXPECT_TRUE(table->commented);
    EXPECT_EQ(table->children.size(), 1u);
    EXPECT_TRUE(table->children.begin()->second.commented);
  }
  // A commented-out copy of a key in effect stays right below that key, where it is read again as
  // a comment of the same table; below another commented header it would be read as a key there.
  const std::string written = R"([runtime]
mode = "cdi"
#mode = "legacy"
# log-level.note = "x"
#level = "debug"

#[runtime.log-level]
#inner = 1

#[gone]
#key = "k"
)";
  EXPECT_EQ(Write(tree, asRead), written);
  // Reading the written text again must change nothing, so repeated edits of a file do not shift
  // its comments.
  EXPECT_EQ(Write(read(written, restore), asRead), written);
  // Without restoring, every comment is a comment line.
  EXPECT_EQ(Write(read(text), asRead), "[runtime]\nmode = \"cdi\"\n\n" + text.substr(23));
}

// Commented keys of 400001 parts: a reader that recursed once per part could run out of stack
// here.
TEST(ReadWrite, DeepKeysInCommentsStayComments) {
  std::string deep;
  for (int i = 0; i < 400000; ++i)
    deep += "a.";
  const std::string text = "[t]\n#" + deep + "a = 1\n#[" + deep + "b]\nk = 1\n";
  const Node tree = read(text, {.restoreCommentedKeys = true});
  // Neither the key line nor the header line was restored, so both are comments of `k`, the next
  // key below them.
  EXPECT_EQ(tree.children.find("t")->second.children.find("k")->second.comment.size(), 2u);
}

// The values come from the edited table, the order and comments from the old text. `a` is gone
// without a gap, and the new keys `new` and `m` follow the old ones of their own table.
TEST(KeepLayout, ChangedKeysStayInPlaceAndNewOnesFollow) {
  const std::string text = R"(# top
b = 1 # about b
a = 2
[t] # about t
z = "z"
# above y
y = "y"
)";
  auto changed = toml::parse(text);
  changed.insert_or_assign("b", 10);
  changed.erase("a");
  changed.insert_or_assign("new", true);
  changed["t"].as_table()->insert_or_assign("y", "Y");
  changed["t"].as_table()->insert_or_assign("m", "m");
  // This tree has no comments and does not know the order of the text; both come from KeepLayout
  // below.
  Node tree = FromTable(changed, {});
  KeepLayout(tree, read(text));
  EXPECT_EQ(Write(tree, asRead), R"(# top
b = 10 # about b
new = true

[t] # about t
z = "z"
# above y
y = "Y"
m = "m"
)");
}

// A comment moves with its key: "about a" stays above `a` when sorting puts it before `b`.
// Trimming applies to comment lines and to notes at the end of a line alike.
TEST(Write, SortedAndTrimmedForTheToolkit) {
  const Node tree = read("b = 1 #   note\n#  about a\na = 2\n");
  EXPECT_EQ(Write(tree, {.sortKeys = true, .trimComments = true}),
            "#about a\na = 2\nb = 1 #note\n");
}

}  // namespace
}  // namespace vxu::tomltree
