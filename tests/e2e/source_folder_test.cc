// The source named with a folder part, as the README's first command and the
// bundled example site have it: the run takes the pages beside the source.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/job_fixture.h"

namespace splyce::e2e::job {
namespace {

// The bundled example site, as the README's first command runs it.
TEST_F(SiteTest, ExampleSiteFromTheReadme) {
  const fs::path example = fs::path(SPLYCE_SOURCE_DIR) / "examples" / "site";
  const fs::path golden = fs::path(SPLYCE_SOURCE_DIR) / "tests" / "e2e" / "golden" / "example";
  const std::vector<std::string> unchanged = {"about.html", "menu.txt", "notes.txt"};
  const std::vector<std::string> rewritten = {"contact.htm", "index.htm"};
  const std::string out = identical("about.html") + updated("contact.htm") + updated("index.htm");

  std::vector<std::vector<std::string>> runs = {{native("site/menu.txt")}};
  if (!target().windows) runs.push_back({path("site/menu.txt")});
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    fs::remove_all(path("site"));
    fs::copy(example, path("site"));
    expect_run(run(args), console(out), "", 0);
    for (const std::string& name : unchanged) EXPECT_EQ(read("site/" + name), slurp(example / name)) << name;
    for (const std::string& name : rewritten) EXPECT_EQ(read("site/" + name), slurp(golden / name)) << name;
    const std::vector<std::string> names = listing();
    EXPECT_EQ(names, (std::vector<std::string>{"site", "site/about.html", "site/contact.htm", "site/index.htm",
                                               "site/menu.txt", "site/notes.txt"}));
  }
}

// The source named with a directory part: the run moves into that directory,
// still finds the source by its name there, and takes the pages beside it.
TEST_F(SiteTest, SourceInAnotherDirectory) {
  std::vector<std::string> sources = {native("site/menu.txt"), "site\\menu.txt", native("./site/menu.txt")};
  if (!target().windows) sources.push_back(path("site/menu.txt"));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    write("site/menu.txt", SOURCE_A);
    write("site/page.htm", PAGE_A);
    write("site/list.htm", PAGE_A);
    write("page.htm", PAGE_A);
    write("list.htm", PAGE_A);
    expect_run(run({source}), console(updated("list.htm") + updated("page.htm")), "", 0);
    EXPECT_EQ(read("site/page.htm"), PAGE_A_NEW);
    EXPECT_EQ(read("site/list.htm"), PAGE_A_NEW);
    EXPECT_EQ(read("page.htm"), PAGE_A);

    // Names in the list are taken in the source's directory, too.
    write("site/page.htm", PAGE_A);
    const RunResult listed = run({"--verbose", source, "page.htm"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find(console("splyce: Entering source file " + source + " (44 bytes).\n")), std::string::npos)
        << listed.out;
    EXPECT_TRUE(listed.out.ends_with(console(updated("page.htm")))) << listed.out;
    EXPECT_EQ(read("site/page.htm"), PAGE_A_NEW);
    EXPECT_EQ(read("page.htm"), PAGE_A);
  }
  // A directory part that does not exist: the path as given, which fails.
  expect_run(run({native("nowhere/menu.txt")}), "", console(NO_SOURCE), 1);
}

}  // namespace
}  // namespace splyce::e2e::job
