// Syncs on threads of their own: they run side by side, each result reaches
// its own ticket, and a sync not yet begun can be dropped.
#include "base/sync_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/memory_platform.h"

namespace splyce {
namespace {

// A disk whose syncs take a while and can be told to fail; safe to sync
// from several threads at once, as nothing else is called meanwhile.
class SlowSyncs : public testing::MemoryPlatform {
 public:
  SysResult sync(FileHandle& file) override {
    const int now = ++running;
    int most_before = most.load();
    while (now > most_before && !most.compare_exchange_weak(most_before, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --running;
    ++done;
    if (failing_handle == &file) return SysResult::failed(testing::FAKE_REASON);
    return {};
  }
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  const FileHandle* failing_handle = nullptr;
};

TEST(SyncThreadsTest, SyncsRunSideBySideAndEachResultReachesItsTicket) {
  SlowSyncs disk;
  std::vector<FileHandle> files(8);
  std::vector<SyncTicket> tickets(8);
  disk.failing_handle = &files[5];
  {
    SyncThreads syncs(8, 4);
    for (std::size_t i = 0; i < files.size(); ++i) syncs.start(disk, files[i], tickets[i]);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(static_cast<bool>(syncs.finish(tickets[i])), i != 5) << i;
    for (SyncTicket& ticket : tickets) EXPECT_TRUE(syncs.ready(ticket));
  }
  EXPECT_EQ(disk.done.load(), 8);
  EXPECT_EQ(disk.most.load(), 4) << "four threads at once, no more";
}

TEST(SyncThreadsTest, ASyncNotYetBegunIsDropped) {
  SlowSyncs disk;
  std::vector<FileHandle> files(4);
  std::vector<SyncTicket> tickets(4);
  SyncThreads syncs(4, 1);
  // The first sync is made at once and found slow: the others go to the thread.
  syncs.start(disk, files[0], tickets[0]);
  EXPECT_TRUE(syncs.ready(tickets[0]));
  for (std::size_t i = 1; i < files.size(); ++i) syncs.start(disk, files[i], tickets[i]);
  syncs.cancel(tickets[3]);
  syncs.cancel(tickets[2]);
  EXPECT_TRUE(syncs.finish(tickets[1]));
  EXPECT_EQ(disk.done.load(), 2) << "only those under way when the others were dropped";
  EXPECT_FALSE(syncs.ready(tickets[3]));
}

TEST(SyncThreadsTest, QuickSyncsAreMadeAtOnce) {
  testing::MemoryPlatform disk;
  disk.add_file("a.htm", "x");
  FileHandle file = disk.open_for_reading("a.htm");
  SyncThreads syncs(8, 8);
  for (int i = 0; i < 5; ++i) {
    SyncTicket ticket;
    syncs.start(disk, file, ticket);
    EXPECT_TRUE(syncs.ready(ticket)) << "sync " << i << " was handed to a thread";
    EXPECT_TRUE(syncs.finish(ticket));
  }
}

TEST(SyncThreadsTest, InTurnSyncsOnlyWhenFinished) {
  SlowSyncs disk;
  FileHandle file;
  SyncTicket ticket;
  SyncInTurn syncs(1);
  syncs.start(disk, file, ticket);
  EXPECT_FALSE(syncs.ready(ticket));
  EXPECT_EQ(disk.done.load(), 0);
  EXPECT_TRUE(syncs.finish(ticket));
  EXPECT_EQ(disk.done.load(), 1);
}

}  // namespace
}  // namespace splyce
