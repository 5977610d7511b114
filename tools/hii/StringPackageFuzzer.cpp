// Fuzzes the string-table parser with arbitrary text and the package reader with arbitrary
// bytes; a table that parses must build packages that read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/hii/StringPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Error;
  kapu::tools::StringTable Table;
  if (kapu::tools::ParseStringTable(std::string(reinterpret_cast<const char *>(Data), Size), "fuzz", Table, Error)) {
    kapu::tools::Bytes Packages = kapu::tools::BuildStringPackages(Table);
    kapu::tools::ReadStringPackages Read;
    if (!kapu::tools::ReadStringPackageData(Packages.data(), Packages.size(), Read, Error)) {
      std::abort();
    }
  }
  kapu::tools::ReadStringPackages Read;
  (void)kapu::tools::ReadStringPackageData(Data, Size, Read, Error);
  return 0;
}
