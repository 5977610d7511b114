// Fake UEFI tables and platform protocols for host tests.
#include "library/uefi/fakes/UefiFakes.h"

#include <cstring>

#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace uefifake {
namespace {

// The machine the static thunks work on, needed because the boot and runtime service calls they
// stand for carry no object pointer. It must be non-null whenever a thunk runs.
FakeFirmware *mCurrent = nullptr;
// Shared by all machines, unlike the lookup and GetVariable counts, which each machine keeps for
// itself.
unsigned mCollationCalls = 0;

// Little-endian length from bytes 2 and 3, header included; reading bytes avoids any alignment
// demand.
UINTN NodeLength(const UINT8 *Node) { return (UINTN)Node[2] | ((UINTN)Node[3] << 8); }
// Both bytes must match, so a node that ends just one instance does not stop a walk.
bool IsEnd(const UINT8 *Node) { return Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE; }

// Size without the final end node.
UINTN BodySize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = (const UINT8 *)Path;
  const UINT8 *Cursor = Start;
  // The path must be well formed: a node of length 0 would keep the cursor in place forever.
  while (!IsEnd(Cursor)) {
    Cursor += NodeLength(Cursor);
  }
  return (UINTN)(Cursor - Start);
}

UINTN EFIAPI FakeGetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path == nullptr ? 0 : BodySize(Path) + END_DEVICE_PATH_LENGTH;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI FakeDuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  return (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocateCopy(FakeGetDevicePathSize(Path), Path);
}

// Joins the two bodies and writes a single end node. Two null paths give a pool path of just those
// 4 end bytes.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI FakeAppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                                      const EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN FirstSize = First == nullptr ? 0 : BodySize(First);
  UINTN SecondSize = Second == nullptr ? 0 : BodySize(Second);
  UINT8 *Result = (UINT8 *)PoolAllocate(FirstSize + SecondSize + END_DEVICE_PATH_LENGTH);
  if (Result == nullptr) {
    return nullptr;
  }
  // The size checks keep a null path away from memcpy.
  if (FirstSize != 0) {
    std::memcpy(Result, First, FirstSize);
  }
  if (SecondSize != 0) {
    std::memcpy(Result + FirstSize, Second, SecondSize);
  }
  DevicePathNodeSetEnd(Result + FirstSize + SecondSize);
  return (EFI_DEVICE_PATH_PROTOCOL *)Result;
}

// Only the three functions set here can be called; the other members stay null.
EFI_DEVICE_PATH_UTILITIES_PROTOCOL mUtilities = [] {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL Protocol{};
  Protocol.GetDevicePathSize = FakeGetDevicePathSize;
  Protocol.DuplicateDevicePath = FakeDuplicateDevicePath;
  Protocol.AppendDevicePath = FakeAppendDevicePath;
  return Protocol;
}();

CHAR16 *PoolText(const std::u16string &Text) {
  return (CHAR16 *)PoolAllocateCopy((Text.size() + 1) * sizeof(CHAR16), Text.c_str());
}

std::u16string NodeText(const UINT8 *Node) {
  if (Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_FILEPATH_DP) {
    std::u16string Name;
    // The bound leaves out an odd last byte and ends a name that has no terminator. For a file
    // node holding "x", length 8, offset 4 gives the character and offset 6 the terminator.
    for (UINTN Offset = 4; Offset + 1 < NodeLength(Node); Offset += 2) {
      CHAR16 Char = (CHAR16)(Node[Offset] | (Node[Offset + 1] << 8));
      if (Char == 0) {
        break;
      }
      Name.push_back(Char);
    }
    return u"File(" + Name + u")";
  }
  std::string Ascii = "Node(" + std::to_string(Node[0]) + "," + std::to_string(Node[1]) + ")";
  return std::u16string(Ascii.begin(), Ascii.end());
}

CHAR16 *EFIAPI FakeConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN DisplayOnly,
                                           BOOLEAN AllowShortcuts) {
  std::u16string Text;
  for (const UINT8 *Cursor = (const UINT8 *)Path; !IsEnd(Cursor); Cursor += NodeLength(Cursor)) {
    // A BBS node of subtype 0xFF makes the conversion fail, which lets a test get null from an
    // installed protocol.
    if (Cursor[0] == BBS_DEVICE_PATH && Cursor[1] == 0xFF) {
      return nullptr;
    }
    // No node's text is empty, so the separator is missing only before the first node.
    Text += (Text.empty() ? u"" : u"/") + NodeText(Cursor);
  }
  return PoolText(Text);
}

CHAR16 *EFIAPI FakeConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN DisplayOnly,
                                           BOOLEAN AllowShortcuts) {
  return PoolText(NodeText((const UINT8 *)Node));
}

// Node converter first, path converter second. Both have the same signature, so a swap would still
// compile.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL mToText = {FakeConvertDeviceNodeToText, FakeConvertDevicePathToText};

// Folds A to Z only; other characters compare as they are.
CHAR16 Fold(CHAR16 Char) { return (Char >= u'A' && Char <= u'Z') ? (CHAR16)(Char - u'A' + u'a') : Char; }

INTN EFIAPI FakeStriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Left, CHAR16 *Right) {
  mCollationCalls++;
  // Checking Left for the terminator is enough: a non-zero character never folds to 0, so a
  // shorter Right ends the loop as a mismatch. "ab" against "ABC" stops at 0 and 'c' and returns
  // -99.
  while (*Left != 0 && Fold(*Left) == Fold(*Right)) {
    Left++;
    Right++;
  }
  return (INTN)Fold(*Left) - (INTN)Fold(*Right);
}

EFI_UNICODE_COLLATION_PROTOCOL mCollation = [] {
  EFI_UNICODE_COLLATION_PROTOCOL Protocol{};
  Protocol.StriColl = FakeStriColl;
  return Protocol;
}();

}  // namespace

// Prepends the 4-byte header, whose length counts itself: payload 0, 2 gives length 6. The payload
// may hold at most 65,531 bytes, or the length no longer fits its two bytes.
Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Payload) {
  UINTN Length = Payload.size() + 4;
  Bytes Data = {Type, SubType, (UINT8)(Length & 0xFF), (UINT8)(Length >> 8)};
  Data.insert(Data.end(), Payload.begin(), Payload.end());
  return Data;
}

// Writes each character low byte first and adds the terminator, so "a" becomes a 4-byte payload in
// an 8-byte node.
Bytes FileNode(const std::u16string &Name) {
  Bytes Payload;
  for (CHAR16 Char : Name) {
    Payload.push_back((UINT8)(Char & 0xFF));
    Payload.push_back((UINT8)(Char >> 8));
  }
  Payload.push_back(0);
  Payload.push_back(0);
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Payload);
}

Bytes FirmwareFileNode(const EFI_GUID &Guid) {
  const UINT8 *Raw = (const UINT8 *)&Guid;
  return Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, Bytes(Raw, Raw + sizeof(EFI_GUID)));
}

// Nodes are joined as given and the end node is added here, so callers must not pass one; an empty
// list gives a path of the end node alone.
Bytes Path(const std::vector<Bytes> &Nodes) {
  Bytes Data;
  for (const Bytes &One : Nodes) {
    Data.insert(Data.end(), One.begin(), One.end());
  }
  Bytes End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0};
  Data.insert(Data.end(), End.begin(), End.end());
  return Data;
}

// Copies up to and including the end node; a null path gives an empty vector.
Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  const UINT8 *Raw = (const UINT8 *)DevicePath;
  return Bytes(Raw, Raw + FakeGetDevicePathSize(DevicePath));
}

// Turns the 16 GUID bytes into two integers usable as a map key. The numbers serve only for
// comparison, so byte order does not matter.
FakeFirmware::GuidKey FakeFirmware::KeyOf(const EFI_GUID &Guid) {
  UINT64 Halves[2];
  std::memcpy(Halves, &Guid, sizeof Halves);
  return {Halves[0], Halves[1]};
}

// Saves the previous globals and machine before replacing them, so machines can nest as long as
// they are destroyed in reverse order. Protocols the library has kept belong to the earlier
// machine and must be forgotten, or calls would bypass this one.
FakeFirmware::FakeFirmware() : mSavedImageHandle(gImageHandle), mSavedSystemTable(gST), mSavedCurrent(mCurrent) {
  BootServices.LocateProtocol = LocateProtocolThunk;
  BootServices.HandleProtocol = HandleProtocolThunk;
  BootServices.AllocatePool = AllocatePoolThunk;
  BootServices.FreePool = FreePoolThunk;
  RuntimeServices.GetVariable = GetVariableThunk;
  SystemTable.BootServices = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
  mCurrent = this;
  UefiGlobalsInit((EFI_HANDLE)this, &SystemTable);
  UefiLibForgetProtocols();
  ResetCounters();
}

// Brings back the previous machine and forgets the kept protocols again, so the next use looks
// them up there. The collation count is not restored.
FakeFirmware::~FakeFirmware() {
  mCurrent = mSavedCurrent;
  UefiGlobalsInit(mSavedImageHandle, mSavedSystemTable);
  UefiLibForgetProtocols();
}

void FakeFirmware::InstallProtocol(const EFI_GUID &Guid, VOID *Interface) { mProtocols[KeyOf(Guid)] = Interface; }

void FakeFirmware::AttachProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  mHandleProtocols[{Handle, KeyOf(Guid)}] = Interface;
}

// Both table fields are refreshed on every call because growing the vector can move its storage.
// Entries with the same GUID are kept in the order added.
void FakeFirmware::AddConfigurationTable(const EFI_GUID &Guid, VOID *Table) {
  mTables.push_back({Guid, Table});
  SystemTable.NumberOfTableEntries = mTables.size();
  SystemTable.ConfigurationTable = mTables.data();
}

void FakeFirmware::SetVariable(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data) {
  mVariables[{Name, KeyOf(Guid)}] = Data;
}

// Counts from the calls already made: after three calls, CallNumber 2 makes the fifth fail. Only
// that one call fails, and a later setting replaces this one.
void FakeFirmware::FailGetVariableCall(unsigned CallNumber, EFI_STATUS Status) {
  mFailGetVariableCall = mGetVariableCalls + CallNumber;
  mFailGetVariableStatus = Status;
}

unsigned FakeFirmware::LocateCalls(const EFI_GUID &Guid) const {
  auto It = mLocateCalls.find(KeyOf(Guid));
  return It == mLocateCalls.end() ? 0 : It->second;
}

EFI_STATUS EFIAPI FakeFirmware::LocateProtocolThunk(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  // Counted before the search, so failed lookups show up in LocateCalls too.
  mCurrent->mLocateCalls[KeyOf(*Protocol)]++;
  auto It = mCurrent->mProtocols.find(KeyOf(*Protocol));
  if (It == mCurrent->mProtocols.end()) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  *Interface = It->second;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeFirmware::HandleProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  auto It = mCurrent->mHandleProtocols.find({Handle, KeyOf(*Protocol)});
  if (It == mCurrent->mHandleProtocols.end()) {
    *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  *Interface = It->second;
  return EFI_SUCCESS;
}

// The pool type is ignored; allocation and release both go to the pool backend.
EFI_STATUS EFIAPI FakeFirmware::AllocatePoolThunk(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  return PoolBackendAllocate(Size, Buffer);
}

EFI_STATUS EFIAPI FakeFirmware::FreePoolThunk(VOID *Buffer) { return PoolBackendFree(Buffer); }

EFI_STATUS EFIAPI FakeFirmware::GetVariableThunk(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                                 UINTN *DataSize, VOID *Data) {
  FakeFirmware *Self = mCurrent;
  Self->mGetVariableCalls++;
  // Comes before the variable is looked up, so an injected failure also hits a missing variable
  // and leaves *DataSize as it was.
  if (Self->mGetVariableCalls == Self->mFailGetVariableCall) {
    return Self->mFailGetVariableStatus;
  }
  auto It = Self->mVariables.find({std::u16string(VariableName), KeyOf(*VendorGuid)});
  if (It == Self->mVariables.end()) {
    return EFI_NOT_FOUND;
  }
  // Reports the needed size without touching Data, so a size query may pass a null buffer: a
  // 2-byte variable asked for with size 0 sets *DataSize to 2.
  if (*DataSize < It->second.size()) {
    *DataSize = It->second.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = It->second.size();
  std::memcpy(Data, It->second.data(), It->second.size());
  if (Attributes != nullptr) {
    *Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  return EFI_SUCCESS;
}

// These protocol objects are static, so their pointers stay valid after any single machine is
// gone.
EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilities() { return &mUtilities; }
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToText() { return &mToText; }
EFI_UNICODE_COLLATION_PROTOCOL *Collation() { return &mCollation; }
unsigned CollationCalls() { return mCollationCalls; }
void ResetCounters() { mCollationCalls = 0; }

}  // namespace uefifake
