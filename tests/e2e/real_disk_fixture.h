// The real binary against a real disk at its limits: a full file system, a
// kill in the middle of rewriting a very large page, files too large to load,
// a page with a million marks, and pages of binary bytes.
// What those tests share: the scale of the load, the program started in the
// background, and the fixture that reads whole pages and finds temporaries.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e::real_disk {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Under AddressSanitizer every mark search checks the whole rest of the page
// first, so a sanitized run on the largest pages would take minutes; it gets
// a tenth of the load, the plain build the full one.
inline constexpr int SCALE = SPLYCE_SANITIZED ? 10 : 1;

inline const std::string M = "SPLYCE_BLOCK";

// Starts the program in `dir` with its output thrown away; `limit_memory`
// caps its address space, so that a large allocation fails. Killed and
// waited for if it still runs when the test ends, also when it stops early.
inline StartedProcess start(const std::string& dir, const std::vector<std::string>& args, rlim_t limit_memory = 0) {
  return StartedProcess(Target::get().runner, Target::get().binary, args, dir, {}, limit_memory);
}

// Long enough for any run here; a run that takes longer has hung.
inline constexpr std::chrono::minutes RUN_LIMIT{10};

class RealDiskTest : public SiteTest {
 protected:
  // The whole file in one read: large pages make a byte-wise read too slow.
  std::string slurp(const std::string& name) const {
    std::string bytes(fs::file_size(path(name)), '\0');
    std::FILE* f = std::fopen(path(name).c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".splyce-", 0) == 0) found.push_back(e.path().string());
    }
    return found;
  }
};

}  // namespace splyce::e2e::real_disk
