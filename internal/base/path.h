// Lexical path operations with the semantics the toolkit's messages and search rules are written
// against: joining skips empty elements and cleans the result, cleaning resolves "." and ".."
// without touching the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vxu {

// The shortest path naming the same file by lexical processing alone: duplicate and trailing
// separators removed, "." dropped, ".." resolved against the element before it ("" -> ".").
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// Everything but the last element, cleaned ("." when there is no separator).
std::string DirPath(std::string_view path);

// The last element, trailing separators ignored ("." for "", "/" for a path of separators).
std::string BasePath(std::string_view path);

// The elements between the "/" separators, empty ones included ("/a//b" gives "", "a", "", "b").
std::vector<std::string_view> SplitPath(std::string_view path);

// A list of paths separated by ":" (PATH-style): "" gives no element, empty pieces of a non-empty
// text stay.
std::vector<std::string> SplitList(std::string_view list);

}  // namespace vxu
