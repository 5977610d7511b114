// The debug log behind HostLog.h: an in-memory string plus an optional mirror file.
#include "platform/host/common/HostLog.h"

#include <unistd.h>

#include <cstdio>

namespace kapuhost {
namespace {

std::string &LogText() {
  static std::string Text;
  return Text;
}

FILE *&LogFile() {
  static FILE *File = nullptr;
  return File;
}

}  // namespace

bool DebugLogOpen(const std::string &Path) {
  DebugLogClose();
  LogText().clear();
  if (Path.empty()) {
    return true;
  }
  LogFile() = std::fopen(Path.c_str(), "wb");
  return LogFile() != nullptr;
}

void DebugLogWrite(std::string_view Text) {
  LogText().append(Text);
  if (LogFile() != nullptr && !Text.empty()) {
    std::fwrite(Text.data(), 1, Text.size(), LogFile());
    std::fflush(LogFile());
  }
}

const std::string &DebugLogText() { return LogText(); }

void HostNote(std::string_view Text) {
  std::string Line(Text);
  if (Line.empty() || Line.back() != '\n') {
    Line.push_back('\n');
  }
  // write(2) rather than stdio: notes are also written from trap handlers just before exiting.
  size_t Done = 0;
  while (Done < Line.size()) {
    ssize_t Written = ::write(STDERR_FILENO, Line.data() + Done, Line.size() - Done);
    if (Written <= 0) {
      break;
    }
    Done += static_cast<size_t>(Written);
  }
  DebugLogWrite(Line);
}

std::string HexText(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

void DebugLogClose() {
  if (LogFile() != nullptr) {
    std::fclose(LogFile());
    LogFile() = nullptr;
  }
}

}  // namespace kapuhost
