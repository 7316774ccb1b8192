// Splitting and joining path texts by the platform's separator rules.
#pragma once

#include <string>
#include <string_view>

#include "os/platform.h"

namespace splyce {

bool is_separator(const PathStyle& style, char c);

// Index of the last separator in path, or npos.
std::size_t last_separator(const PathStyle& style, std::string_view path);

// The text after the last separator, or the whole path.
std::string_view last_component(const PathStyle& style, std::string_view path);

// The directory that the separator at `sep` ends, as typed: the text before
// it. Where that text alone would not name the root it stands for (nothing,
// or a drive such as "C:", which means the drive's current folder), the
// separator belongs to the directory.
std::string directory_part(const PathStyle& style, std::string_view path, std::size_t sep);

// A root as directory_part gives it: a lone separator, or a drive's root.
bool is_root(const PathStyle& style, std::string_view directory);

// directory, the platform's joiner and name; a root is followed by the name
// directly.
std::string join_path(const PathStyle& style, std::string_view directory, std::string_view name);

// The path without a leading "." and separator, as shown in per-file results.
std::string_view display_name(const PathStyle& style, std::string_view full_path);

}  // namespace splyce
