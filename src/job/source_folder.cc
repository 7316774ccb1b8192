/*
 * Splits the typed source path at its last separator and enters the folder before it, so the
 * source is reached by the part after that separator.
 */
#include "job/source_folder.h"

#include "base/path_text.h"

namespace splyce {

std::string enter_source_folder(Platform& platform, const std::string& source_path) {
  const PathStyle style = argument_style(platform.path_style(), source_path);
  const std::size_t sep = last_separator(style, source_path);
  if (sep == std::string::npos) return file_system_path(style, source_path);
  if (!platform.change_directory(file_system_path(style, directory_part(style, source_path, sep)))) {
    return file_system_path(style, source_path);
  }
  return file_system_path(style, source_path.substr(sep + 1));
}

}  // namespace splyce
