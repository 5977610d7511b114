// The harness as one object, and a module's HII strings registered (see HostTesting.h).
#include <cstring>

#include "library/hii/HiiLib.h"
#include "platform/host/hii/HiiStringPackage.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::testing {

namespace {

// Ties a set of in-process services to an object's lifetime and registers a module's HII strings
// in them. The constructor starts the services, then passes either an ID-to-text map or a ready
// package to HiiPackagesAdd. The map is first built into the same length-prefixed layout, so both
// routes meet in AddStringPackage.
EFI_GUID mPackageListGuid = {0x5E7B0C2B, 0x44D1, 0x4C8E, {0x9A, 0x61, 0x0B, 0x3C, 0x7D, 0x21, 0xE5, 0x90}};

}  // namespace

EFI_HII_HANDLE AddStringPackage(EFI_HANDLE ImageHandle, const UINT8 *Package) {
  return HiiPackagesAdd(&mPackageListGuid, ImageHandle, Package, nullptr);
}

EFI_HII_HANDLE AddStrings(EFI_HANDLE ImageHandle, const std::map<EFI_STRING_ID, std::u16string> &Strings) {
  StringPackage Package;
  Package.Language = "en-US";
  Package.Strings = Strings;
  for (auto &Entry : Strings) Package.LastId = Entry.first > Package.LastId ? Entry.first : Package.LastId;
  std::vector<uint8_t> Bytes = BuildStringPackage(Package);
  // The 32-bit length in front counts itself: a 100-byte package gives a 104-byte argument whose
  // prefix says 104.
  std::vector<uint8_t> Argument(4 + Bytes.size());
  UINT32 Length = (UINT32)Argument.size();
  std::memcpy(Argument.data(), &Length, 4);
  std::memcpy(Argument.data() + 4, Bytes.data(), Bytes.size());
  return AddStringPackage(ImageHandle, Argument.data());
}

HostBed::HostBed(const HostBedOptions &Options) {
  InProcessTables Host =
      StartHostServices({.Console = Options.Console, .Columns = Options.Columns, .Rows = Options.Rows});
  ImageHandle = Host.ImageHandle;
  // Strings wins when both options are set; with neither, HiiHandle stays nullptr.
  if (!Options.Strings.empty()) {
    HiiHandle = AddStrings(ImageHandle, Options.Strings);
  } else if (Options.Package != nullptr) {
    HiiHandle = AddStringPackage(ImageHandle, Options.Package);
  }
}

HostBed::~HostBed() {
  // Must come before StopHostServices, which starts by clearing the library's HII pointers.
  if (HiiHandle != nullptr) HiiPackagesRemove(HiiHandle);
  StopHostServices();
}

}  // namespace kapuhost::testing
