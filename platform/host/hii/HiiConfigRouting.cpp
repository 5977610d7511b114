// HII configuration routing. A multi-request is split at each "GUID="; each request goes to the
// configuration access on the driver handle whose device path is the request's PATH and whose
// package list declares the storage named by GUID and NAME. Results are joined with '&'. The
// string conversions work on what they are given.
#include <cstring>
#include <functional>
#include <set>

#include "Protocol/DevicePath.h"
#include "Protocol/HiiConfigAccess.h"
#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/hii/HiiRecords.h"
#include "platform/host/hii/HiiVarStores.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

namespace {

// Carries configuration strings between callers and the drivers that own the storage. Extraction
// and routing both run through RouteEach, which cuts the text, parses each header, looks up the
// driver and hands it a copy of its request, stopping at the first failure. Export goes the other
// way, building its requests from the package lists. The block and alternative-configuration calls
// need no driver and wrap text conversions. Package lists are looked up afresh on each call,
// results are pool strings handed to the caller, and progress counts become pointers into the
// caller's own string.
void *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  void *Interface = nullptr;
  if (!Handle || EFI_ERROR(devices::Boot()->HandleProtocol(Handle, &Protocol, &Interface))) return nullptr;
  return Interface;
}

// The bytes of Handle's device path (end node included); empty when it has none.
std::vector<uint8_t> PathOf(EFI_HANDLE Handle) {
  auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
  // Path is null when the handle has no device path. This relies on PathSize answering 0 for it,
  // which keeps the vector from being built on a null pointer.
  size_t Size = dp::PathSize(Path);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
  return Size ? std::vector<uint8_t>(Bytes, Bytes + Size) : std::vector<uint8_t>();
}

// Declarations keep the order of the packages and of the op-codes in them, and ExportConfig's
// output follows that order.
std::vector<VarStoreDecl> VarStoresOf(const PackageList &L) {
  std::vector<VarStoreDecl> All;
  for (const auto &P : L.Packages) {
    // Byte 3 of a package header is its type; the three before it are the length.
    if (P[3] != EFI_HII_PACKAGE_FORMS) continue;
    std::vector<VarStoreDecl> Some = FormPackageVarStores(P.data(), P.size());
    All.insert(All.end(), Some.begin(), Some.end());
  }
  return All;
}

// The configuration access serving the storage a request header names, or nullptr.
EFI_HII_CONFIG_ACCESS_PROTOCOL *FindAccess(const ConfigHeader &Header) {
  for (PackageList *L : AllPackageLists()) {
    // Paths are compared byte for byte, end node included, so a PATH that stops before the end
    // node, or names a parent device, finds nothing.
    if (!L->DriverHandle || PathOf(L->DriverHandle) != Header.Path) continue;
    for (const VarStoreDecl &D : VarStoresOf(*L)) {
      if (!VarStoreMatches(D, Header.Guid, Header.Name)) continue;
      auto *Access =
          static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(InterfaceOn(L->DriverHandle, gEfiHiiConfigAccessProtocolGuid));
      // A matching declaration without a configuration access does not end the search, since a
      // later list may still serve the storage. The first access found wins.
      if (Access) return Access;
    }
  }
  return nullptr;
}

using AccessCall = std::function<EFI_STATUS(EFI_HII_CONFIG_ACCESS_PROTOCOL *, CHAR16 *, CHAR16 **)>;

// Hands each request of Text, as a string of its own, to Call with the access that serves it.
// Progress: Text's length on success; else where the failing request starts, or where its
// driver's progress points inside it.
EFI_STATUS RouteEach(std::u16string_view Text, size_t &Progress, const AccessCall &Call) {
  std::vector<ConfigRequestSpan> Spans = SplitConfigRequests(Text);
  Progress = 0;
  // Covers empty text as well as text that does not begin with "GUID=", both with Progress 0.
  if (Spans.empty()) return EFI_INVALID_PARAMETER;
  for (const ConfigRequestSpan &S : Spans) {
    // Set before the header is parsed and the driver looked up, so either failure reports the
    // start of this request.
    Progress = S.Start;
    // The copy gives the driver a terminated string that ends with its own request. The driver's
    // progress points into it, so it must live until that pointer has been turned into an offset.
    std::u16string One(Text.substr(S.Start, S.Length));
    ConfigHeader Header;
    if (!ParseConfigHeader(One, Header)) return EFI_INVALID_PARAMETER;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = FindAccess(Header);
    if (!Access) return EFI_NOT_FOUND;
    CHAR16 *DriverProgress = nullptr;
    EFI_STATUS Status = Call(Access, One.data(), &DriverProgress);
    if (EFI_ERROR(Status)) {
      // Compared as integers because a driver may leave the pointer null or aim it elsewhere;
      // Progress then stays at the request's start. With a request at 30 and a pointer 20 bytes
      // into One, Progress becomes 30 + 10 = 40. The upper bound admits the terminator's position.
      uintptr_t From = reinterpret_cast<uintptr_t>(One.data()), At = reinterpret_cast<uintptr_t>(DriverProgress);
      if (At >= From && At <= From + One.size() * sizeof(CHAR16)) Progress += (At - From) / sizeof(CHAR16);
      return Status;
    }
  }
  Progress = Text.size();
  return EFI_SUCCESS;
}

// Appends a driver's pool result to Joined ('&' between results) and frees it.
void Join(std::u16string &Joined, CHAR16 *Result) {
  if (!Result) return;
  // An empty result adds no separator, which would otherwise leave a stray '&', but it still has
  // to be freed.
  if (*Result) {
    if (!Joined.empty()) Joined += u'&';
    Joined += devices::View16(Result);
  }
  devices::PoolFree(Result);
}

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  // Cleared before the arguments are checked, so a call refused for one null argument still leaves
  // the other outputs null.
  if (Progress) *Progress = nullptr;
  if (Results) *Results = nullptr;
  if (!This || !Request || !Progress || !Results) return EFI_INVALID_PARAMETER;
  std::u16string Joined;
  size_t At = 0;
  EFI_STATUS Status = RouteEach(devices::View16(Request), At,
                                [&Joined](EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CHAR16 *One, CHAR16 **Stop) {
                                  CHAR16 *Result = nullptr;
                                  EFI_STATUS S = Access->ExtractConfig(Access, One, Stop, &Result);
                                  if (EFI_ERROR(S)) {
                                    // A failing driver may have allocated a result too. It never
                                    // reaches Join, so it is freed here.
                                    devices::PoolFree(Result);
                                    return S;
                                  }
                                  Join(Joined, Result);
                                  return EFI_SUCCESS;
                                });
  *Progress = Request + At;
  // Results of the requests before the failing one are dropped with Joined, and Results stays
  // null.
  if (EFI_ERROR(Status)) return Status;
  *Results = devices::PoolString(Joined);
  return *Results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Every storage of every package list whose driver handle has a device path and a configuration
// access, asked with its header alone (the whole storage).
EFI_STATUS EFIAPI ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  if (!This || !Results) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  std::u16string Joined;
  // Headers already asked, keyed by their full text of GUID, NAME and PATH. A storage declared
  // twice under one device path is exported once.
  std::set<std::u16string> Asked;
  bool Answered = false;
  for (PackageList *L : AllPackageLists()) {
    // A list without a driver handle gets an empty path here and is passed over below.
    std::vector<uint8_t> Path = PathOf(L->DriverHandle);
    auto *Access =
        static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(InterfaceOn(L->DriverHandle, gEfiHiiConfigAccessProtocolGuid));
    if (Path.empty() || !Access) continue;
    for (const VarStoreDecl &D : VarStoresOf(*L)) {
      std::u16string Request = ConfigHeaderText(D.Guid, D.Name, Path.data(), Path.size());
      // Recorded before the driver is called, so a storage that fails is not asked again when it
      // turns up a second time.
      if (!Asked.insert(Request).second) continue;
      CHAR16 *Progress = nullptr, *Result = nullptr;
      if (EFI_ERROR(Access->ExtractConfig(Access, Request.data(), &Progress, &Result))) {
        devices::PoolFree(Result);  // a storage its driver cannot read is left out
        continue;
      }
      Answered = true;
      Join(Joined, Result);
    }
  }
  // Tests Answered rather than Joined, so a driver that succeeds with an empty result makes this a
  // success with an empty string.
  if (!Answered) return EFI_NOT_FOUND;
  *Results = devices::PoolString(Joined);
  return *Results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Requests routed before a failing one stay applied; nothing is rolled back, and Progress tells
// the caller how far the work got.
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (Progress) *Progress = nullptr;
  if (!This || !Configuration || !Progress) return EFI_INVALID_PARAMETER;
  size_t At = 0;
  EFI_STATUS Status = RouteEach(devices::View16(Configuration), At,
                                [](EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CHAR16 *One, CHAR16 **Stop) {
                                  return Access->RouteConfig(Access, One, Stop);
                                });
  *Progress = Configuration + At;
  return Status;
}

EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigRequest,
                                const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (!This || !ConfigRequest || !Block || !Config || !Progress) return EFI_INVALID_PARAMETER;
  // The header's storage need not belong to a driver, since no lookup takes place. Progress is
  // passed on before the status is examined because it also locates a failure.
  ConfigTextResult R = BlockToConfigText(devices::View16(ConfigRequest), Block, BlockSize);
  *Progress = ConfigRequest + R.Progress;
  *Config = nullptr;
  if (EFI_ERROR(R.Status)) return R.Status;
  *Config = devices::PoolString(R.Text);
  return *Config ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress) {
  // Block is not among the checked arguments and goes on as it is, leaving a null block to the
  // conversion.
  if (!This || !ConfigResp || !BlockSize || !Progress) return EFI_INVALID_PARAMETER;
  ConfigTextResult R = ConfigTextToBlock(devices::View16(ConfigResp), Block, *BlockSize);
  *Progress = ConfigResp + R.Progress;
  // BlockSize brings in the capacity and takes back the size the conversion reports. On other
  // failures the caller's value is kept.
  if (R.Status == EFI_SUCCESS || R.Status == EFI_BUFFER_TOO_SMALL) *BlockSize = R.BlockSize;
  return R.Status;
}

EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                               const EFI_GUID *Guid, const EFI_STRING Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               const UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (!This || !ConfigResp || !AltCfgResp) return EFI_INVALID_PARAMETER;
  size_t PathSize = DevicePath ? dp::PathSize(DevicePath) : 0;
  // A null path means the caller gave none and passes with size 0. A path that is present but
  // measures 0 is refused, so it cannot be taken for an absent one.
  if (DevicePath && !PathSize) return EFI_INVALID_PARAMETER;
  ConfigTextResult R = AltConfigText(devices::View16(ConfigResp), Guid, Name,
                                     reinterpret_cast<const uint8_t *>(DevicePath), PathSize, AltCfgId);
  *AltCfgResp = nullptr;
  if (EFI_ERROR(R.Status)) return R.Status;
  *AltCfgResp = devices::PoolString(R.Text);
  return *AltCfgResp ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// The initializers are positional and must keep the order of the protocol's members.
EFI_HII_CONFIG_ROUTING_PROTOCOL mRouting = {ExtractConfig, ExportConfig,  RouteConfig,
                                            BlockToConfig, ConfigToBlock, GetAltConfig};

}  // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingInterface() { return &mRouting; }

}  // namespace kapuhost
