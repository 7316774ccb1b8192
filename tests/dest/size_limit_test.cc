// A page rewritten in place is never truncated when its new text would not
// fit under the file size limit: it would be cut at the limit.
#include <gtest/gtest.h>

#include "save/page_write.h"
#include "support/memory_platform.h"
#include "support/write_buffer_back.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;

const std::string OLD = "old\r\n";
const std::string NEW_TEXT = "new\nlonger\n";  // 13 bytes in the file

class SizeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_file("site/page.htm", OLD);
    disk.set_links("site/page.htm", 2);  // rewritten in place
    ASSERT_TRUE(text.allocate(static_cast<int32_t>(NEW_TEXT.size()) + 1));
    std::copy(NEW_TEXT.begin(), NEW_TEXT.end(), text.bytes());
    text.set_length(static_cast<int32_t>(NEW_TEXT.size()));
  }
  bool write() { return testing::write_buffer_back(disk, "site/page.htm", text, disk.identity("site/page.htm")); }

  MemoryPlatform disk;
  TextBuffer text;
};

TEST_F(SizeLimitTest, APageThatWouldNotFitIsNeverTruncated) {
  for (const bool recovery_possible : {true, false}) {
    SCOPED_TRACE(recovery_possible ? "with a recovery file" : "without a recovery file");
    disk.replacement_refused = !recovery_possible;
    disk.size_limit = 12;  // the text's own length would fit; with its CR it does not
    EXPECT_FALSE(write());
    EXPECT_EQ(disk.file("site/page.htm"), OLD);
    EXPECT_EQ(disk.calls(Op::open_for_rewriting_if), 0);
    EXPECT_EQ(disk.calls(Op::open_for_rewriting), 0);
    EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
  }
}

TEST_F(SizeLimitTest, APageThatFitsExactlyIsWritten) {
  disk.size_limit = 13;
  EXPECT_TRUE(write());
  EXPECT_EQ(disk.file("site/page.htm"), "new\r\nlonger\r\n");
}

}  // namespace
}  // namespace splyce
