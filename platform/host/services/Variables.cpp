// GetVariable, SetVariable, GetNextVariableName and QueryVariableInfo with the UEFI attribute
// rules. Non-volatile variables (and the settings beside them) are written to the store file
// after every change; a failed write leaves memory as it was and reports EFI_DEVICE_ERROR.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>

#include "platform/host/services/VariableStoreFile.h"

namespace kapuhost::internal {
namespace {

// Serves the four runtime variable calls from one in-memory list that holds volatile and
// non-volatile variables together, reached through a single state pointer. VariablesInit must run
// first: it creates the state, loads the store file and then adds the language defaults; without a
// state the four calls return EFI_INVALID_PARAMETER. A write passes its parameter, attribute, lock
// and visibility checks before the list changes, then the non-volatile part of the list is
// serialized as a whole. The settings live in the same state and file, so callers change them
// through Settings() and save them with PersistSettings().
constexpr EFI_GUID gHardwareErrorVariableGuid = {
    0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};

// These bits count as known, so that CheckAttributes answers them with EFI_UNSUPPORTED and not
// with EFI_INVALID_PARAMETER.
constexpr UINT32 kAuthenticatedAttributes =
    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | 0x80;
// Together the masks cover the low eight bits, so 0x100 is the lowest bit refused as unknown.
constexpr UINT32 kKnownAttributes = kValidAttributes | kAuthenticatedAttributes | EFI_VARIABLE_APPEND_WRITE;
// 64 MiB, or 67108864 bytes; a larger file is refused without being parsed.
constexpr uint64_t kMaxStoreFileBytes = 64ULL << 20;

struct VariableState {
  std::string Path;
  // Follows from a non-empty Path, but LoadStore clears it when a refused file cannot be moved
  // aside. While it is false WriteStore reports success without writing, so non-volatile variables
  // live in memory only.
  bool Persist = false;
  // Limits name (with its NUL) plus data, not the data alone.
  uint64_t MaxVariableSize = 0;
  // Applied separately to the volatile and the non-volatile variables: each kind may use this
  // much.
  uint64_t MaxStoreSize = 0;
  // A list keeps the other iterators valid on insert and erase, which the rollback in
  // RtSetVariable relies on.
  std::list<StoredVariable> Variables;  // enumeration order
  StoreSettings Settings;
};
VariableState *mState = nullptr;
// Handed out by Settings() while there is no state; PersistSettings then returns true without
// writing anything.
StoreSettings mNoStoreSettings;

bool IsNonVolatile(const StoredVariable &Variable) { return (Variable.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0; }

bool Visible(const StoredVariable &Variable) {
  return !BootServicesExited() || (Variable.Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

// Name with its NUL in two-byte characters, plus data: "Name" with 3 data bytes is (4 + 1) * 2 + 3
// = 13. RtSetVariable computes NewSize by the same formula, and the two must stay equal for the
// quota to add up.
uint64_t SizeOf(const StoredVariable &Variable) { return (Variable.Name.size() + 1) * 2 + Variable.Data.size(); }

uint64_t UsedBytes(bool NonVolatile) {
  uint64_t Used = 0;
  for (const StoredVariable &Variable : mState->Variables) {
    if (IsNonVolatile(Variable) == NonVolatile) {
      Used += SizeOf(Variable);
    }
  }
  return Used;
}

// Hidden variables (boot-time ones after ExitBootServices) are found only when asked for, so a
// write can never create a second variable of the same name and GUID.
std::list<StoredVariable>::iterator Find(const std::u16string &Name, const EFI_GUID &Guid, bool IncludeHidden = false) {
  for (auto Variable = mState->Variables.begin(); Variable != mState->Variables.end(); ++Variable) {
    if (Variable->Name == Name && GuidEqual(Variable->Guid, Guid) && (IncludeHidden || Visible(*Variable))) {
      return Variable;
    }
  }
  return mState->Variables.end();
}

// The name as a string, if it ends within MaxChars characters.
bool ReadName(const CHAR16 *Name, size_t MaxChars, std::u16string *Out) {
  for (size_t Length = 0; Length < MaxChars; ++Length) {
    if (Name[Length] == 0) {
      Out->assign(Name, Length);
      return true;
    }
  }
  return false;
}

// Binds callers of RtSetVariable only; SetDefault edits the list directly and can therefore
// install PlatformLangCodes.
bool IsReadOnly(const std::u16string &Name, const EFI_GUID &Guid) {
  return GuidEqual(Guid, gEfiGlobalVariableGuid) && (Name == u"PlatformLangCodes" || Name == u"LangCodes");
}

// Writes the list as it stands, so callers change the list first and undo the change themselves
// when this returns false.
bool WriteStore() {
  if (!mState->Persist) {
    return true;
  }
  StoreContents Contents;
  Contents.Settings = mState->Settings;
  for (const StoredVariable &Variable : mState->Variables) {
    // Filters by storage class, not by Visible: boot-time variables hidden after ExitBootServices
    // must still be written, or the first runtime write would drop them from the file.
    if (IsNonVolatile(Variable)) {
      Contents.Variables.push_back(Variable);
    }
  }
  std::string Why;
  if (!WriteFileAtomically(mState->Path, SerializeVariableStore(Contents), &Why)) {
    Note("cannot write the variable store " + mState->Path + ": " + Why);
    return false;
  }
  return true;
}

// Changes memory only; a non-volatile default reaches the file with the next store write. A
// replaced variable moves to the end of the enumeration order.
void SetDefault(const char16_t *Name, UINT32 Attributes, const char *Value, bool Replace) {
  auto Existing = Find(Name, gEfiGlobalVariableGuid);
  if (Existing != mState->Variables.end()) {
    if (!Replace) {
      return;
    }
    mState->Variables.erase(Existing);
  }
  StoredVariable Variable;
  Variable.Name = Name;
  Variable.Guid = gEfiGlobalVariableGuid;
  Variable.Attributes = Attributes;
  // The terminating NUL is part of the value, so "en-US" is stored as 6 bytes.
  Variable.Data.assign(Value, Value + std::strlen(Value) + 1);
  mState->Variables.push_back(std::move(Variable));
}

void LoadStore() {
  std::string Leftover = mState->Path + ".tmp";
  unlink(Leftover.c_str());  // an interrupted write; the store itself is intact
  std::ifstream File(mState->Path, std::ios::binary);
  if (!File) {
    return;  // no store yet
  }
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  StoreContents Contents;
  std::string Why;
  if (Bytes.size() > kMaxStoreFileBytes) {
    Why = "larger than " + std::to_string(kMaxStoreFileBytes) + " bytes";
  } else if (ParseVariableStore(Bytes.data(), Bytes.size(), mState->MaxVariableSize, &Contents, &Why)) {
    // Taken over only once the whole file has parsed, so a refused store leaves the settings and
    // the list at their initial state.
    mState->Settings = Contents.Settings;
    for (StoredVariable &Variable : Contents.Variables) {
      mState->Variables.push_back(std::move(Variable));
    }
    return;
  }
  // Refuse it, but keep it for inspection rather than overwrite it later.
  std::string Aside = mState->Path + ".corrupt";
  if (std::rename(mState->Path.c_str(), Aside.c_str()) == 0) {
    Note("variable store " + mState->Path + " refused (" + Why + "); moved to " + Aside +
         ", starting with an empty store");
  } else {
    // The refused file is still at Path, and the next store write would replace it.
    mState->Persist = false;
    Note("variable store " + mState->Path + " refused (" + Why +
         ") and cannot be moved aside; non-volatile variables will not be saved in this run");
  }
}

// The order of the checks decides the status: unknown bits come before authenticated ones, and
// both before the access rules. Attributes of 0 fail the boot-service check, which is why
// RtSetVariable does not call this for a deletion by zero attributes.
EFI_STATUS CheckAttributes(UINT32 Attributes, const EFI_GUID &Guid) {
  if ((Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & kAuthenticatedAttributes) != 0) {
    return EFI_UNSUPPORTED;  // no authenticated variables on this platform
  }
  // Append describes the operation and is not stored with the variable, so it takes no part in the
  // rules below.
  UINT32 Base = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if ((Base & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;  // also covers runtime access without boot-service access
  }
  if ((Base & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if ((Base & Needed) != Needed || !GuidEqual(Guid, gHardwareErrorVariableGuid)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // The boot-service bit is still demanded above, so a write at runtime needs all three: 0x7
  // passes, while 0x6 (volatile) is refused.
  if (BootServicesExited()) {
    UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS;
    if ((Base & Needed) != Needed) {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

// Can be called again, since it drops the earlier state first. The path and the limits must be set
// before LoadStore reads them, and the defaults must follow it so that SetDefault can see what was
// loaded.
void VariablesInit(const ServicesOptions &Options) {
  VariablesShutdown();
  VariableLockReset();
  mState = new VariableState();
  mState->Path = Options.VariableStorePath;
  mState->Persist = !Options.VariableStorePath.empty();
  mState->MaxVariableSize = Options.MaxVariableSize;
  mState->MaxStoreSize = Options.MaxVariableStoreSize;
  if (mState->Persist) {
    LoadStore();
  }
  constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // The language list is always replaced by the built-in one, while a PlatformLang loaded from the
  // store wins over the default.
  SetDefault(u"PlatformLangCodes", kBsRt, "en-US;fr-FR", true);
  SetDefault(u"PlatformLang", kNvBsRt, "en-US", false);
}

void VariablesShutdown() {
  VariableLockReset();
  delete mState;
  mState = nullptr;
}

// The reference points into the state, so it must not be kept across VariablesInit or
// VariablesShutdown.
StoreSettings &Settings() { return mState == nullptr ? mNoStoreSettings : mState->Settings; }

// On false the changed settings stay in memory; undoing them is up to the caller.
bool PersistSettings() { return mState == nullptr || WriteStore(); }

EFI_STATUS EFIAPI RtGetVariable(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                                VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr || mState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  // The bound counts characters including the NUL: a limit of 1024 bytes allows 511 characters and
  // the NUL. A longer name could not have been set, so it is simply not found.
  if (!ReadName(VariableName, mState->MaxVariableSize / 2, &Name) || Name.empty()) {
    return EFI_NOT_FOUND;
  }
  auto Found = Find(Name, *VendorGuid);
  if (Found == mState->Variables.end()) {
    return EFI_NOT_FOUND;
  }
  // Filled in before the size check, so a caller gets the attributes even with
  // EFI_BUFFER_TOO_SMALL.
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }
  // Precedes the null check on Data, so a size query may pass size 0 and no buffer.
  if (*DataSize < Found->Data.size()) {
    *DataSize = Found->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Found->Data.data(), Found->Data.size());
  *DataSize = Found->Data.size();
  return EFI_SUCCESS;
}

// The caller's name and GUID are the cursor: an empty name starts the walk, otherwise the entry
// after the named one is returned. No position is kept between calls.
EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr || mState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Current;
  if (!ReadName(VariableName, *VariableNameSize / 2, &Current)) {
    return EFI_INVALID_PARAMETER;  // no NUL within the buffer the caller described
  }
  auto Next = mState->Variables.begin();
  if (!Current.empty()) {
    auto Found = Find(Current, *VendorGuid);
    if (Found == mState->Variables.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = std::next(Found);
  }
  while (Next != mState->Variables.end() && !Visible(*Next)) {
    ++Next;
  }
  if (Next == mState->Variables.end()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = (Next->Name.size() + 1) * sizeof(CHAR16);
  // Name and GUID are left alone here, so the caller can repeat the call with a larger buffer from
  // the same position.
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(VariableName, Next->Name.c_str(), Needed);
  *VendorGuid = Next->Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

// One entry point for create, replace, append and delete. Each branch that changes a non-volatile
// variable keeps what it needs to restore the list if WriteStore fails.
EFI_STATUS EFIAPI RtSetVariable(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || VariableName[0] == 0 || mState == nullptr ||
      (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName(VariableName, mState->MaxVariableSize / 2, &Name)) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID &Guid = *VendorGuid;
  if (Attributes != 0) {
    EFI_STATUS Status = CheckAttributes(Attributes, Guid);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else if (BootServicesExited()) {
    // Finds visible variables only; a hidden one is refused further down.
    auto Target = Find(Name, Guid);
    if (Target != mState->Variables.end() && (Target->Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (IsReadOnly(Name, Guid) || VariableWriteLocked(Name, Guid)) {
    return EFI_WRITE_PROTECTED;
  }
  UINT32 Base = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  auto Existing = Find(Name, Guid, true);
  if (Existing != mState->Variables.end() && !Visible(*Existing)) {
    return EFI_INVALID_PARAMETER;  // a boot-time variable cannot be touched at runtime
  }

  // Zero attributes delete whatever the data size; zero data deletes unless the call is an append.
  if (Attributes == 0 || (DataSize == 0 && !Append)) {
    if (Existing == mState->Variables.end()) {
      return EFI_NOT_FOUND;
    }
    // Zero attributes delete without having to match the stored ones.
    if (Base != 0 && Base != Existing->Attributes) {
      return EFI_INVALID_PARAMETER;
    }
    StoredVariable Removed = *Existing;
    // The position after the erased entry lets a failed write put it back in its old place,
    // keeping the enumeration order.
    auto After = mState->Variables.erase(Existing);
    if (IsNonVolatile(Removed) && !WriteStore()) {
      mState->Variables.insert(After, std::move(Removed));
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  if (Existing != mState->Variables.end() && Base != Existing->Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataSize == 0) {
    return EFI_SUCCESS;  // appending nothing
  }
  uint64_t OldSize = Existing == mState->Variables.end() ? 0 : SizeOf(*Existing);
  uint64_t OldData = Existing == mState->Variables.end() ? 0 : Existing->Data.size();
  // Appending 5 bytes to "Name" holding 3 gives NewData 8 and NewSize (4 + 1) * 2 + 8 = 18.
  uint64_t NewData = Append ? OldData + DataSize : DataSize;
  uint64_t NewSize = (Name.size() + 1) * 2 + NewData;
  // DataSize is also tested alone because the sums can wrap: 3 old bytes plus an append of 2^64 -
  // 1 gives NewData 2, which would pass the second test.
  if (DataSize > mState->MaxVariableSize || NewSize > mState->MaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  bool NonVolatile = (Base & EFI_VARIABLE_NON_VOLATILE) != 0;
  // UsedBytes still counts the old value, hence the subtraction. It cannot go below zero, because
  // the attributes were found equal above and the old value is therefore in the same total.
  if (UsedBytes(NonVolatile) - OldSize + NewSize > mState->MaxStoreSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  if (Existing == mState->Variables.end()) {
    StoredVariable Added{Name, Guid, Base, std::vector<uint8_t>(Bytes, Bytes + DataSize)};
    mState->Variables.push_back(std::move(Added));
    if (NonVolatile && !WriteStore()) {
      mState->Variables.pop_back();
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  std::vector<uint8_t> Previous = Existing->Data;
  if (Append) {
    Existing->Data.insert(Existing->Data.end(), Bytes, Bytes + DataSize);
  } else {
    Existing->Data.assign(Bytes, Bytes + DataSize);
  }
  if (NonVolatile && !WriteStore()) {
    Existing->Data = std::move(Previous);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Attributes == 0 || mState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // This call has no GUID parameter, so the hardware error GUID is passed to let that attribute
  // through its GUID check.
  EFI_STATUS Status = CheckAttributes(Attributes, gHardwareErrorVariableGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  // Can exceed the limit after loading, as LoadStore does not check the total; the remaining size
  // is then reported as 0 instead of wrapping.
  uint64_t Used = UsedBytes(NonVolatile);
  *MaximumVariableStorageSize = mState->MaxStoreSize;
  *RemainingVariableStorageSize = Used >= mState->MaxStoreSize ? 0 : mState->MaxStoreSize - Used;
  *MaximumVariableSize = mState->MaxVariableSize;
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
