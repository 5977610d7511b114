// Screen dumps: the text grid as UTF-8 lines, and beside it (FILE.attr) the attribute of each cell.
#include <fstream>

#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

bool WriteWhole(const std::string &Path, const std::string &Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  File.close();
  return !File.fail();
}

}  // namespace

bool WriteScreenDump(const TextGrid &Grid, const std::string &Path, bool Attributes) {
  bool Written = WriteWhole(Path, Grid.Text());
  if (Written && Attributes) Written = WriteWhole(Path + ".attr", Grid.AttributeText());
  if (!Written) devices::Note("cannot write screen dump " + Path);
  return Written;
}

}  // namespace kapuhost
