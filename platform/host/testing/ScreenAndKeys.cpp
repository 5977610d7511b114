// The console of the in-process harness: typed keys in, the screen read back (see HostTesting.h).
#include "platform/host/console/HostConsole.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::testing {

void TypeKeys(const std::string &Script) { ConsoleQueueKeys(Script); }

std::vector<std::string> ScreenRows() {
  std::string Text = ScreenText();
  std::vector<std::string> Rows;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    size_t Last = Line.find_last_not_of(' ');
    Rows.push_back(Last == std::string::npos ? "" : Line.substr(0, Last + 1));
    Start = End + 1;
  }
  return Rows;
}

std::string ScreenRow(unsigned Index) {
  std::vector<std::string> Rows = ScreenRows();
  return Index < Rows.size() ? Rows[Index] : "";
}

}  // namespace kapuhost::testing
