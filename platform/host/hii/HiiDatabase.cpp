// HII database: package lists (string packages parsed, the others kept as blobs), export,
// listing and package notifications.
#include <cstring>
#include <list>
#include <memory>

#include "platform/host/hii/HiiRecords.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// Holds the HII package lists and the registered notifications, and offers them through the
// protocol table mDatabase. A package list arrives as one byte buffer, is split and checked by
// ReadPackages, and is then stored by AddPackages, with string packages parsed and the others kept
// as bytes. Export and removal go the other way, rebuilding string packages from their parsed
// form. Handles given to callers are the addresses of the stored objects, so both containers must
// keep their elements in place: mLists through unique_ptr, mNotifies by being a std::list.
std::list<std::unique_ptr<PackageList>> mLists;

// One registration; its address is the notification handle. Guid is all zeros when the registered
// type is not the GUID type.
struct PackageNotify {
  UINT8 Type;
  EFI_GUID Guid;
  EFI_HII_DATABASE_NOTIFY Function;
  EFI_HII_DATABASE_NOTIFY_TYPE When;
};
std::list<PackageNotify> mNotifies;

// These are bits, so one registration can ask for both events with the value 3.
constexpr EFI_HII_DATABASE_NOTIFY_TYPE kNewPack = 0x1, kRemovePack = 0x2;

// Byte 3 is the top byte of the little-endian header word, above the 24-bit length. The package
// must have at least 4 bytes, which ReadPackages ensures.
uint8_t TypeOf(const std::vector<uint8_t> &Package) { return Package[3]; }

// Gives the packages as bytes again, string packages first. The order between string packages and
// others in the original list is therefore not kept.
std::vector<std::vector<uint8_t>> AllPackages(const PackageList &L) {
  std::vector<std::vector<uint8_t>> All;
  for (const StringPackage &S : L.Strings) All.push_back(BuildStringPackage(S));
  All.insert(All.end(), L.Packages.begin(), L.Packages.end());
  return All;
}

void Notify(PackageList &L, EFI_HII_DATABASE_NOTIFY_TYPE When, const std::vector<uint8_t> &Package) {
  // The loop runs over a copy, so a callback may register or unregister notifications without
  // invalidating the iteration. A registration removed during the loop is still called in this
  // round.
  for (const PackageNotify &N : std::list<PackageNotify>(mNotifies)) {
    if (!(N.When & When) || N.Type != TypeOf(Package)) continue;
    // The package pointer refers to the caller's vector and is valid only during the call. The
    // list itself is passed as the HII handle.
    N.Function(TypeOf(Package), nullptr, reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package.data()), &L, When);
  }
}

// Splits a package list into packages; false when a length does not fit.
bool ReadPackages(const EFI_HII_PACKAGE_LIST_HEADER *Header, std::vector<std::vector<uint8_t>> &Out) {
  // PackageLength is taken from the header, so the caller must supply a buffer that is really that
  // long.
  const uint8_t *Base = reinterpret_cast<const uint8_t *>(Header);
  size_t Total = Header->PackageLength;
  if (Total < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return false;
  for (size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);;) {
    // At never passes Total: it starts at the header size, which Total was checked against, and
    // grows only by lengths that fit. The subtraction therefore cannot wrap.
    if (Total - At < 4) return false;  // the end package is required
    uint32_t Word;
    std::memcpy(&Word, Base + At, 4);
    // The low 24 bits are the length including the 4-byte header, the top 8 the type. A word of
    // 0x04000010, for example, is a 16-byte package of type 4.
    size_t Length = Word & 0xFFFFFF;
    uint8_t Type = uint8_t(Word >> 24);
    // A length below 4 would not cover its own header, and a length of 0 would keep the loop at
    // the same place forever.
    if (Length < 4 || Length > Total - At) return false;
    // The end package is not put in Out; ExportOne writes a fresh one. Bytes after it are ignored.
    if (Type == EFI_HII_PACKAGE_END) return true;
    Out.emplace_back(Base + At, Base + At + Length);
    At += Length;
  }
}

// Appends to what the list already holds. A string package that fails to parse stops it with
// earlier ones already stored, so callers parse them all beforehand.
EFI_STATUS AddPackages(PackageList &L, const std::vector<std::vector<uint8_t>> &Packages) {
  for (const auto &P : Packages) {
    if (TypeOf(P) == EFI_HII_PACKAGE_STRINGS) {
      StringPackage S;
      if (!ParseStringPackage(P.data(), P.size(), S)) return EFI_INVALID_PARAMETER;
      L.Strings.push_back(std::move(S));
    } else {
      L.Packages.push_back(P);
    }
  }
  // Notifications wait until the whole set is stored, so a callback that looks at the list finds
  // all the new packages, not just those up to its own.
  for (const auto &P : Packages) Notify(L, kNewPack, P);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *Header,
                                 EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (!This || !Header || !Handle) return EFI_INVALID_PARAMETER;
  for (auto &List : mLists) {
    // One driver adds a package list once; another image (a second copy of an application, say)
    // may add a list with the same GUID under its own handle.
    if (devices::SameGuid(List->Guid, Header->PackageListGuid) && List->DriverHandle == DriverHandle) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // The packages are copied out of the caller's buffer, which need not outlive the call.
  std::vector<std::vector<uint8_t>> Packages;
  if (!ReadPackages(Header, Packages)) return EFI_INVALID_PARAMETER;
  auto List = std::make_unique<PackageList>();
  List->Guid = Header->PackageListGuid;
  List->DriverHandle = DriverHandle;
  // Check every string package before anything is kept.
  for (const auto &P : Packages) {
    StringPackage S;
    if (TypeOf(P) == EFI_HII_PACKAGE_STRINGS && !ParseStringPackage(P.data(), P.size(), S))
      return EFI_INVALID_PARAMETER;
  }
  // The list joins the database before AddPackages runs, because the notifications sent there pass
  // its handle and a callback must be able to look it up.
  mLists.push_back(std::move(List));
  AddPackages(*mLists.back(), Packages);
  *Handle = mLists.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  if (!This) return EFI_INVALID_PARAMETER;
  for (auto It = mLists.begin(); It != mLists.end(); ++It) {
    if (It->get() == Handle) {
      // Callbacks run before the erase, while the handle still resolves and the packages can still
      // be read.
      for (const auto &P : AllPackages(**It)) Notify(**It, kRemovePack, P);
      mLists.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                    const EFI_HII_PACKAGE_LIST_HEADER *Header) {
  if (!This || !Header) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  // Both checks, the split and the string parse, finish before the list is touched, so a malformed
  // update leaves the old packages as they were.
  std::vector<std::vector<uint8_t>> Packages;
  if (!ReadPackages(Header, Packages)) return EFI_INVALID_PARAMETER;
  for (const auto &P : Packages) {
    StringPackage S;
    if (TypeOf(P) == EFI_HII_PACKAGE_STRINGS && !ParseStringPackage(P.data(), P.size(), S))
      return EFI_INVALID_PARAMETER;
  }
  // Packages of each type present in the update replace the old ones of that type.
  for (const auto &P : Packages) {
    uint8_t Type = TypeOf(P);
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      L->Strings.clear();
    } else {
      std::erase_if(L->Packages, [Type](const std::vector<uint8_t> &Old) { return TypeOf(Old) == Type; });
    }
  }
  return AddPackages(*L, Packages);
}

// Guid is read only for the GUID type, and must not be null then; ListPackageLists checks this.
// For type ALL even a list without packages matches.
bool HasType(const PackageList &L, UINT8 Type, const EFI_GUID *Guid) {
  if (Type == EFI_HII_PACKAGE_TYPE_ALL) return true;
  if (Type == EFI_HII_PACKAGE_STRINGS) return !L.Strings.empty();
  for (const auto &P : L.Packages) {
    if (TypeOf(P) != Type) continue;
    if (Type != EFI_HII_PACKAGE_TYPE_GUID) return true;
    // A GUID package carries its GUID right after the 4-byte header, so 4 + 16 = 20 bytes are
    // needed before comparing. A shorter one is passed over.
    if (P.size() >= 20 && std::memcmp(P.data() + 4, Guid, 16) == 0) return true;
  }
  return false;
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                   const EFI_GUID *PackageGuid, UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  if (!This || !HandleBufferLength) return EFI_INVALID_PARAMETER;
  // A GUID must be given exactly when the type is GUID; either one without the other is refused.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> Found;
  for (auto &L : mLists) {
    if (HasType(*L, PackageType, PackageGuid)) Found.push_back(L.get());
  }
  if (Found.empty()) return EFI_NOT_FOUND;
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  // Lengths are in bytes, not handles: three matches with 8-byte handles need 24. A caller may
  // pass length 0 and a null Handle to learn the size, since the null check comes later.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Handle) return EFI_INVALID_PARAMETER;
  std::memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

// The header space is reserved first and filled last, because PackageLength covers the header, the
// packages and the end package and is known only once all are appended.
std::vector<uint8_t> ExportOne(const PackageList &L) {
  std::vector<uint8_t> B(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const auto &P : AllPackages(L)) B.insert(B.end(), P.begin(), P.end());
  // An end package is just a header: length 4 in the low three bytes, then the type.
  uint8_t End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  B.insert(B.end(), End, End + 4);
  EFI_HII_PACKAGE_LIST_HEADER Header{L.Guid, uint32_t(B.size())};
  std::memcpy(B.data(), &Header, sizeof(Header));
  return B;
}

EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  // A null Buffer is allowed only with size 0, which is how a caller asks for the size.
  if (!This || !BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> All;
  if (Handle) {
    PackageList *L = FindPackageList(Handle);
    if (!L) return EFI_NOT_FOUND;
    All = ExportOne(*L);
  } else {
    // A null handle exports every list, one complete list after another, each with its own header
    // and end package.
    for (auto &L : mLists) {
      std::vector<uint8_t> One = ExportOne(*L);
      All.insert(All.end(), One.begin(), One.end());
    }
  }
  if (*BufferSize < All.size()) {
    *BufferSize = All.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // With no lists at all, the export succeeds with size 0 and Buffer may be null, so the copy is
  // skipped.
  if (!All.empty()) std::memcpy(Buffer, All.data(), All.size());
  *BufferSize = All.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                        const EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY Function,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle) {
  if (!This || !Function || !NotifyHandle) return EFI_INVALID_PARAMETER;
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  // The handle is the address of the list element, which stays valid while other registrations
  // come and go.
  mNotifies.push_back({PackageType, PackageGuid ? *PackageGuid : EFI_GUID{}, Function, NotifyType});
  *NotifyHandle = &mNotifies.back();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  for (auto It = mNotifies.begin(); It != mNotifies.end(); ++It) {
    // Only addresses are compared, so an unknown or stale handle is never dereferenced.
    if (&*It == NotificationHandle) {
      mNotifies.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// No keyboard-layout packages are interpreted by this database: there is none to find or select.
EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *Length, EFI_GUID *Buffer) {
  if (!This || !Length) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid, UINT16 *Length,
                                    VOID *Layout) {
  if (!This || !Length) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid) {
  if (!This || !KeyGuid) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                       EFI_HANDLE *DriverHandle) {
  if (!This || !DriverHandle) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(PackageListHandle);
  if (!L) return EFI_INVALID_PARAMETER;
  *DriverHandle = L->DriverHandle;
  return EFI_SUCCESS;
}

// The entries are positional and must follow the member order of the protocol structure.
EFI_HII_DATABASE_PROTOCOL mDatabase = {NewPackageList,          RemovePackageList,   UpdatePackageList,
                                       ListPackageLists,        ExportPackageLists,  RegisterPackageNotify,
                                       UnregisterPackageNotify, FindKeyboardLayouts, GetKeyboardLayout,
                                       SetKeyboardLayout,       GetPackageListHandle};

}  // namespace

// Compares the handle with each stored address without dereferencing it, so a null or removed
// handle simply gives nullptr. The returned pointer is good until the list is removed.
PackageList *FindPackageList(EFI_HII_HANDLE Handle) {
  for (auto &List : mLists) {
    if (List.get() == Handle) return List.get();
  }
  return nullptr;
}

std::vector<PackageList *> AllPackageLists() {
  std::vector<PackageList *> All;
  for (auto &List : mLists) All.push_back(List.get());
  return All;
}

EFI_HII_DATABASE_PROTOCOL *HiiDatabaseInterface() { return &mDatabase; }

// Sends no removal notifications. Every HII handle and notification handle given out before is
// invalid afterwards.
void HiiDatabaseClear() {
  mLists.clear();
  mNotifies.clear();
}

}  // namespace kapuhost
