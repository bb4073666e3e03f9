#include "internal/config/plain_toml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/toml.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::config {
namespace {

using ::testing::HasSubstr;

// What `vxu-ctk config default` writes.
std::string defaultFile() {
  auto tree = New();
  std::ostringstream out;
  EXPECT_TRUE(tree.has_value() && tree->Save(out).has_value());
  return out.str();
}

constexpr std::string_view handWritten = R"(# Site settings, kept by hand.
	# indented comment

[vxu-container-runtime]   # the shim
  mode = 'legacy'		# literal string, tabs before the comment
  debug = '/var/log/C:\shim.log'
  log-level="debug"#no blanks around
  runtimes = [ 'runc' , "crun", ]
  extra = []
  empty = [ ]
  quiet = ""
  tabbed = "a	b"

[vxu-container-runtime.modes.cdi]
spec-dirs = ["/etc/cdi",]

[limits]
zero = 0
plus = +17
minus = -42
largest = 999999999999999999
smallest = -999999999999999999
1234 = true
true = false
)";

struct Case {
  std::string_view name;
  std::string_view text;
};

// Texts the plain reader reads to the very tables of the general reader.
const Case accepted[] = {
    {"a hand-written file", handWritten},
    {"the benchmarks' small file",
     "[vxu-container-runtime]\nruntimes = [\"runc\"]\nmode = \"legacy\"\ndebug = "
     "\"/tmp/shim.log\"\nlog-level = \"info\"\n\n[vxu-ctk]\npath = \"/usr/bin/vxu-ctk\"\n"},
    {"an empty file", ""},
    {"only comments and blanks", "# a\n\n \t\n#\n"},
    {"no line end at the end", "[a]\nb = 1"},
    {"CRLF line ends", "[a]\r\nb = \"x\"\r\n# c\r\n"},
    {"a table beside and below one defined", "[a]\nx = 1\n[a.b]\ny = 2\n[a.c.d]\n[a.c.e]\n"},
    {"a header of eight parts", "[a.b.c.d.e.f.g.h]\nk = 1\n"},
};

// Texts outside the plain form, whether TOML or not: the general reader takes them.
const Case declined[] = {
    {"an escape", "a = \"x\\ty\"\n"},
    {"an escaped quote", "a = \"x\\\"\"\n"},
    {"a multi-line array", "a = [\n\"x\",\n]\n"},
    {"a comment inside an array", "a = [\"x\", # c\n]\n"},
    {"an array of integers", "a = [1, 2]\n"},
    {"a nested array", "a = [[\"x\"]]\n"},
    {"an array without commas", "a = [\"x\" \"y\"]\n"},
    {"an array of a comma only", "a = [,]\n"},
    {"a dotted key", "a.b = 1\n"},
    {"a quoted key", "\"a\" = 1\n"},
    {"a quoted header part", "[\"a\"]\n"},
    {"spaces inside the brackets", "[ a ]\n"},
    {"an inline table", "a = { b = 1 }\n"},
    {"a date", "a = 1979-05-27\n"},
    {"a date and time", "a = 1979-05-27T07:32:00Z\n"},
    {"a time", "a = 07:32:00\n"},
    {"a float", "a = 1.5\n"},
    {"an exponent", "a = 1e5\n"},
    {"infinity", "a = inf\n"},
    {"a signed infinity", "a = -inf\n"},
    {"underscores in a number", "a = 1_000\n"},
    {"a hexadecimal number", "a = 0x1F\n"},
    {"a leading zero", "a = 07\n"},
    {"a signed zero", "a = -0\n"},
    {"a sign alone", "a = +\n"},
    {"19 digits", "a = 1000000000000000000\n"},
    {"a word after a boolean", "a = truex\n"},
    {"a capital boolean", "a = True\n"},
    {"no value", "a =\n"},
    {"no key", "= 1\n"},
    {"no equals sign", "a 1\n"},
    {"a key defined twice", "a = 1\na = 2\n"},
    {"a key defined twice in a table", "[t]\na = 'x'\na = 'y'\n"},
    {"a table defined twice", "[a]\n[a]\n"},
    {"a table defined after its sub-table", "[a.b]\n[a]\n"},
    {"a header naming a value", "a = 1\n[a]\n"},
    {"a header passing a value", "[t]\na = 1\n[t.a.b]\n"},
    {"an array of tables", "[[x]]\n"},
    {"an empty header", "[]\n"},
    {"an unterminated header", "[a\n"},
    {"text after a header", "[a] b = 1\n"},
    {"nine header parts", "[a.b.c.d.e.f.g.h.i]\n"},
    {"an unterminated basic string", "a = \"x\n"},
    {"an unterminated literal string", "a = 'x\n"},
    {"a multi-line basic string", "a = \"\"\"x\"\"\"\n"},
    {"a multi-line literal string", "a = '''x'''\n"},
    {"text after a string", "a = \"x\" y\n"},
    {"non-ASCII in a string", "a = \"\xC3\xA9\"\n"},
    {"non-ASCII in a comment", "# \xC3\xA9\n"},
    {"a byte-order mark",
     "\xEF\xBB\xBF"
     "a = 1\n"},
    {"a NUL byte", std::string_view("a = 1\n\0", 7)},
    {"a NUL byte in a string", std::string_view("a = \"x\0\"\n", 9)},
    {"a control byte in a comment", "# \x01\n"},
    {"DEL in a string", "a = \"\x7F\"\n"},
    {"a lone CR", "a = 1\rb = 2\n"},
    {"a CR at the end of the text", "a = 1\r"},
    {"a form feed as a blank", "a =\f1\n"},
};

toml::table generalTables(std::string_view text) {
  return toml::parse(text);
}

TEST(ReadPlainToml, ReadsThePlainFormAsTheTomlReaderDoes) {
  const std::string defaults = defaultFile();
  ASSERT_THAT(defaults, HasSubstr("\n[vxu-container-runtime.modes.cdi]\n"));
  std::vector<Case> cases(std::begin(accepted), std::end(accepted));
  cases.push_back({"the default file", defaults});
  for (const auto& [name, text] : cases) {
    const auto plain = ReadPlainToml(text);
    ASSERT_TRUE(plain.has_value()) << name;
    EXPECT_EQ(*plain, generalTables(text)) << name;
  }
}

TEST(ReadPlainToml, ReadsTheValuesOfTheirTypes) {
  const auto plain = ReadPlainToml(handWritten);
  ASSERT_TRUE(plain.has_value());
  const toml::table& limits = *(*plain)["limits"].as_table();
  EXPECT_EQ(limits["plus"].value<std::int64_t>(), 17);
  EXPECT_EQ(limits["minus"].value<std::int64_t>(), -42);
  EXPECT_EQ(limits["smallest"].value<std::int64_t>(), -999999999999999999);
  EXPECT_EQ(limits["true"].value<bool>(), false);
  const toml::node_view runtime = (*plain)["vxu-container-runtime"];
  EXPECT_EQ(runtime["debug"].value<std::string>(), "/var/log/C:\\shim.log");
  EXPECT_EQ(runtime["tabbed"].value<std::string>(), "a\tb");
  EXPECT_EQ(runtime["runtimes"][1].value<std::string>(), "crun");
  EXPECT_TRUE(runtime["empty"].as_array()->empty());
}

TEST(ReadPlainToml, DeclinesAllButThePlainForm) {
  for (const auto& [name, text] : declined)
    EXPECT_FALSE(ReadPlainToml(text).has_value()) << name;
}

// A plain file whose value the record cannot take gets the general reader's error, which names
// the place of the value in the file.
TEST(ReadPlainToml, LoadConfigOfAWrongTypeGivesThePlaceOfTheValue) {
  testsupport::TempTree tree;
  const std::string file =
      tree.WriteFile("config.toml", "[vxu-container-runtime]\nlog-level = \"info\"\nmode = 1\n");
  ASSERT_TRUE(ReadPlainToml(testsupport::ReadText(file)).has_value());
  const auto loaded = LoadConfig(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().Text(),
            "failed to unmarshal config: vxu-container-runtime.mode: cannot decode integer into "
            "string (" +
                file + ":3:8)");
}

}  // namespace
}  // namespace vxu::config
