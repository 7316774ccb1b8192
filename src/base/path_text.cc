/*
 * Splits, joins and converts path texts by a PathStyle, which says whether '/' and '\' separate,
 * whether drive letters count, and which character joins. Roots, a lone separator or a drive with
 * one, keep their separator, so joining adds none.
 */
#include "base/path_text.h"

namespace splyce {
namespace {

// Only a letter and a colon, as in "C:", and only when drive letters are on.
bool is_drive(const PathStyle& style, std::string_view text) {
  if (!style.drive_letters || text.size() != 2 || text[1] != ':') return false;
  const char letter = text[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

bool is_separator(const PathStyle& style, char c) {
  return (c == '\\' && style.backslash_separates) || (style.slash_separates && c == '/');
}

std::size_t last_separator(const PathStyle& style, std::string_view path) {
  // Counts down from the end, so the first hit is the last separator.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(style, path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::string_view last_component(const PathStyle& style, std::string_view path) {
  const std::size_t sep = last_separator(style, path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string directory_part(const PathStyle& style, std::string_view path, std::size_t sep) {
  const std::string_view before = path.substr(0, sep);
  // For "/a" with sep 0 the text before is empty, giving "/"; for "C:\x" with drive letters it
  // gives "C:\"; for "a/b" it gives "a".
  if (before.empty() || is_drive(style, before)) return std::string(path.substr(0, sep + 1));
  return std::string(before);
}

bool is_root(const PathStyle& style, std::string_view directory) {
  if (directory.empty() || !is_separator(style, directory.back())) return false;
  const std::string_view before = directory.substr(0, directory.size() - 1);
  return before.empty() || is_drive(style, before);
}

std::string join_path(const PathStyle& style, std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory);
  // With directory "/" and name "x" this gives "/x", not "//x".
  if (!is_root(style, directory)) path.push_back(style.joiner);
  path.append(name);
  return path;
}

std::string_view display_name(const PathStyle& style, std::string_view full_path) {
  if (full_path.size() >= 2 && full_path[0] == '.' && is_separator(style, full_path[1])) {
    return full_path.substr(2);
  }
  return full_path;
}

PathStyle argument_style(const PathStyle& platform, std::string_view argument) {
  PathStyle style = platform;
  // A '/' anywhere makes the argument a POSIX path, whose backslashes are name characters.
  if (platform.slash_separates && argument.find('/') != std::string_view::npos) style.backslash_separates = false;
  return style;
}

std::string file_system_path(const PathStyle& style, std::string_view path) {
  std::string result(path);
  // Where '/' does not separate, the text is returned unchanged.
  if (!style.slash_separates) return result;
  if (style.backslash_separates) {
    for (char& c : result) {
      if (c == '\\') c = '/';
    }
  } else if (result.find('/') == std::string::npos && result.find('\\') != std::string::npos) {
    // Without a '/' the platform would take its '\' for separators.
    result.insert(0, "./");
  }
  return result;
}

}  // namespace splyce
