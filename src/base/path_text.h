// Splitting and joining path texts by the platform's separator rules.
#pragma once

#include <string>
#include <string_view>

#include "port/platform.h"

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

// How a path typed by the user splits. On POSIX a path that holds a '/' is
// a POSIX path, and its '\' are ordinary characters; one without a '/' keeps
// '\' as a separator, as on Windows. Elsewhere the platform's own style.
PathStyle argument_style(const PathStyle& platform, std::string_view argument);

// The text that makes the platform reach `path` split as `style` says. The
// POSIX platform reads a text that holds a '/' as it is and takes the '\' of
// any other text for separators, so "\" turn into "/" where they separate,
// and a name that keeps its "\" gets a "./" when it has no "/" of its own.
std::string file_system_path(const PathStyle& style, std::string_view path);

}  // namespace splyce
