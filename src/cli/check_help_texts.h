#pragma once

namespace splyce {

extern const char* const check_version;       // as the package has it
extern const char* const check_help_text_en;  // "splyce-check --help"
extern const char* const check_help_text_de;  // "splyce-check --hilfe"

}  // namespace splyce
