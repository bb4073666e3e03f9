// The generated sections of a program's manual page: its global options and every command with
// its usage line, description, arguments and options, written from the command tree at build
// time. The hand-written parts of the page (description, examples, files) surround them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vxu::cli {

// roff text: a section "GLOBAL OPTIONS" with the program's own options, and, when the program has
// commands, a section "COMMANDS" with one subsection per command, named by its full command line
// ("vxu-ctk cdi generate"). Commands left out of the help are listed too, marked as such.
std::string ManPageSections(const CLI::App& program);

// `text` as roff running text: backslashes and dashes escaped, line breaks kept, and no line
// taken for a request.
std::string RoffText(std::string_view text);

}  // namespace vxu::cli
