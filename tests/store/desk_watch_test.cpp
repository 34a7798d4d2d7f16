#include "store/desk_watch.h"

#include <gtest/gtest.h>

#include "store/message_file.h"
#include "temp_desk.h"

namespace nixo {
namespace {

// A write of the data file is heard of by inotify, and by a watch that polls
// the file's stat where inotify cannot be had; nothing is heard without one.
TEST(DeskWatchTest, HearsOfAWriteWithInotifyOrByPolling) {
  for (const bool inotify : {true, false}) {
    SCOPED_TRACE(inotify);
    testing::TempDesk desk;
    DeskWatch watch(desk.dir(), "NIXO.DB", inotify);
    EXPECT_EQ(watch.Polling(), !inotify);
    EXPECT_FALSE(watch.TakeChanges());
    desk.AppendMessage({"Caller"});
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());
    // A removal's new file put in place by a rename.
    MessageFile file(desk.DataDir());
    file.Open();
    HeaderRecord header = file.ReadHeader();
    MessageRecord message;
    message = file.ReadMessage(2);
    file.MarkMessage(2, message, kStatusDeleted);
    watch.TakeChanges();
    file.RemoveDeletedMessages(header);
    EXPECT_TRUE(watch.TakeChanges());
  }
}

}  // namespace
}  // namespace nixo
