/*
 * Checks the escaping of `RoffText` on short strings, then the output of `ManPageSections` for a
 * small tree with a global flag, a group, and a visible and a hidden command in it. The page is
 * matched by fragments, with the markup as it appears in the output.
 */
#include "internal/cli/man_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(RoffTextTest, EscapesWhatRoffWouldTakeAsMarkup) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"--output", "\\-\\-output"},
      {"C:\\dir", "C:\\edir"},
      {".hidden file", "\\&.hidden file"},
      {"'quoted", "\\&'quoted"},
      {"first\n.second", "first\n.br\n\\&.second"},
      {"note\n\tindented\n", "note\n.br\n indented"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoffText(c.in), c.want) << c.in;
}

TEST(ManPageSectionsTest, ListsEveryCommandArgumentAndOption) {
  CLI::App program("Prog - does things", "prog");
  bool debug = false;
  program.add_flag("-d,--debug", debug, "Enable debug-level logging")->envname("PROG_DEBUG");
  CLI::App& group = *program.add_subcommand("group", "Holds leaves");
  // A default of `-` shows that default values are escaped too: the page has `\-`.
  std::string output = "-";
  // Without `capture_default_str` the default string would be empty and the page would have no
  // Default line.
  group.add_subcommand("leaf", "A leaf")
      ->add_option("--output,-o", output, "Where to write")
      ->capture_default_str();
  std::string id;
  CLI::App& secret = *group.add_subcommand("secret", "Run by hooks");
  // Hidden by its empty group, yet expected on the page with a remark.
  secret.group("");
  secret.add_option("container_id", id, "container ID of the container");
  program.add_subcommand("help", "Shows help");

  const std::string page = ManPageSections(program);
  EXPECT_THAT(page, HasSubstr(".SH \"GLOBAL OPTIONS\"\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR"));
  EXPECT_THAT(page, HasSubstr("\\fB\\-d\\fR, \\fB\\-\\-debug\\fR\nEnable debug\\-level logging\n"
                              ".br\nEnvironment: \\fBPROG_DEBUG\\fR\n"));
  EXPECT_THAT(page, HasSubstr(".SS \"prog group\"\n"));
  EXPECT_THAT(page, HasSubstr("Commands: \\fBleaf\\fR, \\fBsecret\\fR.\n"));
  EXPECT_THAT(page, HasSubstr(".SS \"prog group leaf\"\n.nf\nprog group leaf [OPTIONS]\n.fi\n"));
  // The short name comes first although `--output` was declared first, because `TypedNames` lists
  // short names before long ones.
  EXPECT_THAT(page, HasSubstr("\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fITEXT\\fR\nWhere to write\n"
                              ".br\nDefault: \\-\n"));
  EXPECT_THAT(page, HasSubstr(".SS \"prog group secret\"\n"));
  EXPECT_THAT(page,
              HasSubstr("Run by hooks\n.PP\nNot listed in the help.\n.TP\n\\fIcontainer_id\\fR"));
  EXPECT_THAT(page, Not(HasSubstr(".SS \"prog help\"")));
}

}  // namespace
}  // namespace vxu::cli
