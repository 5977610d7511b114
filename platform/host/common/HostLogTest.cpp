// The kapu-host debug log: in-memory text, the mirror file and host notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/common/HostLog.h"

namespace kapuhost {
namespace {

std::string FileText(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(HostLog, KeepsBytesAndMirrorsThemToTheFile) {
  const std::string Path = "/tmp/kapu-host-log-" + std::to_string(getpid());
  ASSERT_TRUE(DebugLogOpen(Path));
  DebugLogWrite(std::string_view("ab\0c", 4));
  HostNote("kapu-host: note");
  HostNote("kapu-host: ended\n");
  const std::string Expected("ab\0ckapu-host: note\nkapu-host: ended\n", 37);
  EXPECT_EQ(DebugLogText(), Expected);
  EXPECT_EQ(FileText(Path), Expected);  // written through at once, before any close
  DebugLogClose();
  EXPECT_EQ(DebugLogText(), Expected);

  // A new log starts empty and truncates its file.
  ASSERT_TRUE(DebugLogOpen(Path));
  EXPECT_EQ(DebugLogText(), "");
  EXPECT_EQ(FileText(Path), "");
  DebugLogClose();
  unlink(Path.c_str());
}

TEST(HostLog, UnwritableFileStillLogsInMemory) {
  EXPECT_FALSE(DebugLogOpen("/nonexistent-folder/log.txt"));
  DebugLogWrite("x");
  EXPECT_EQ(DebugLogText(), "x");
  EXPECT_TRUE(DebugLogOpen(""));
  EXPECT_EQ(DebugLogText(), "");
}

}  // namespace
}  // namespace kapuhost
