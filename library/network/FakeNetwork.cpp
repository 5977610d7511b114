// Host tests only: see FakeNetwork.h.
#include "library/network/FakeNetwork.h"

#include <algorithm>
#include <cstring>

#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

namespace fakenet {
namespace {

// Fakes of the network, adapter information and boot services tables that keep their state in
// objects a test can set and read. The constructors put the functions here into the tables, and
// the protocol functions cast This back to their fake, which needs the table to sit at the very
// start of the object. Network calls are logged by Failing and may be answered from a queue of
// failures before the state is looked at. FakeBootServices takes the place of gBS while it lives,
// and its static functions reach it through mCurrent.
FakeSnp &SnpOf(EFI_SIMPLE_NETWORK_PROTOCOL *This) { return *reinterpret_cast<FakeSnp *>(This); }

// Logs the call; TRUE (with *Status set) when a queued failure answers it.
bool Failing(FakeSnp &Snp, const char *Member, EFI_STATUS *Status) {
  // Logged before the lookup, so a call that is made to fail still shows up in Calls.
  Snp.Calls.push_back(Member);
  auto It = Snp.FailNext.find(Member);
  if (It == Snp.FailNext.end() || It->second.empty()) {
    return false;
  }
  *Status = It->second.front();
  // Taken off the queue, so one entry answers one call and the normal behaviour returns once the
  // queue is empty.
  It->second.pop_front();
  return true;
}

EFIAPI EFI_STATUS SnpStart(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "Start", &Status)) return Status;
  if (Snp.Mode.State != EfiSimpleNetworkStopped) return EFI_ALREADY_STARTED;
  Snp.Mode.State = EfiSimpleNetworkStarted;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS SnpStop(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "Stop", &Status)) return Status;
  if (Snp.Mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  if (Snp.Mode.State != EfiSimpleNetworkStarted) return EFI_DEVICE_ERROR;
  Snp.Mode.State = EfiSimpleNetworkStopped;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS SnpInitialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN, UINTN) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "Initialize", &Status)) return Status;
  if (Snp.Mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  if (Snp.Mode.State != EfiSimpleNetworkStarted) return EFI_DEVICE_ERROR;
  // A fresh start: the cable is read again and the receive filters are cleared.
  Snp.Mode.State = EfiSimpleNetworkInitialized;
  // MediaPresent takes the new value here and not earlier, so a test can set MediaAfterInitialize
  // and see whether its caller initializes again to notice a cable change.
  Snp.Mode.MediaPresent = Snp.MediaAfterInitialize;
  Snp.Mode.ReceiveFilterSetting = 0;
  Snp.Mode.MCastFilterCount = 0;
  std::memset(Snp.Mode.MCastFilter, 0, sizeof Snp.Mode.MCastFilter);
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS SnpShutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "Shutdown", &Status)) return Status;
  if (Snp.Mode.State != EfiSimpleNetworkInitialized) return EFI_NOT_STARTED;
  Snp.Mode.State = EfiSimpleNetworkStarted;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS SnpReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                    BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt, EFI_MAC_ADDRESS *MCastFilter) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "ReceiveFilters", &Status)) return Status;
  if (Snp.Mode.State != EfiSimpleNetworkInitialized) return EFI_NOT_STARTED;
  if ((Enable | Disable) & ~Snp.Mode.ReceiveFilterMask) return EFI_INVALID_PARAMETER;
  if (MCastFilterCnt > MAX_MCAST_FILTER_CNT || (MCastFilterCnt != 0 && MCastFilter == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Disable is applied last, so a bit in both arguments ends up off: setting 1 with Enable 6 and
  // Disable 2 gives 5.
  Snp.Mode.ReceiveFilterSetting = (Snp.Mode.ReceiveFilterSetting | Enable) & ~Disable;
  if (ResetMCastFilter) {
    Snp.Mode.MCastFilterCount = 0;
  } else {
    Snp.Mode.MCastFilterCount = (UINT32)MCastFilterCnt;
    std::memcpy(Snp.Mode.MCastFilter, MCastFilter, MCastFilterCnt * sizeof(EFI_MAC_ADDRESS));
  }
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS SnpGetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus, VOID **TxBuf) {
  FakeSnp &Snp = SnpOf(This);
  EFI_STATUS Status;
  if (Failing(Snp, "GetStatus", &Status)) return Status;
  if (InterruptStatus == nullptr || TxBuf != nullptr) return EFI_INVALID_PARAMETER;
  *InterruptStatus = 0;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS AipGetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This, const EFI_GUID *InformationType,
                                    VOID **InformationBlock, UINTN *InformationBlockSize) {
  FakeAdapterInfo &Aip = *reinterpret_cast<FakeAdapterInfo *>(This);
  if (!CompareGuid(InformationType, &gEfiAdapterInfoMediaStateGuid)) return EFI_UNSUPPORTED;
  Aip.Reads++;
  *InformationBlock = nullptr;
  *InformationBlockSize = 0;
  if (EFI_ERROR(Aip.Answer) && !Aip.BlockWithError) return Aip.Answer;
  // The block comes from the pool and is not freed here, so it passes to the caller, even along
  // with an error when BlockWithError is set. Its reported size is BlockSize, whatever was
  // allocated.
  auto *Block = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(PoolAllocateZeroed(sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)));
  // Each read takes the next state and the last one repeats: with two states, reads 1, 2 and 3
  // give the first, the second and the second. States needs at least one entry.
  Block->MediaState = Aip.States[std::min<size_t>(Aip.Reads - 1, Aip.States.size() - 1)];
  *InformationBlock = Block;
  *InformationBlockSize = Aip.BlockSize;
  return Aip.Answer;
}

// Bytes of a device path before its end node.
size_t PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Node = Start;
  while (Node[0] != END_DEVICE_PATH_TYPE) {
    // Bytes 2 and 3 hold the node's length, low byte first and header included, so this lands on
    // the next node. The path must have an end node and no node of length 0.
    Node += Node[2] | (Node[3] << 8);
  }
  return Node - Start;
}

}  // namespace

FakeSnp::FakeSnp(UINT32 State) : Protocol{}, Mode{} {
  Protocol.Start = SnpStart;
  Protocol.Stop = SnpStop;
  Protocol.Initialize = SnpInitialize;
  Protocol.Shutdown = SnpShutdown;
  Protocol.ReceiveFilters = SnpReceiveFilters;
  Protocol.GetStatus = SnpGetStatus;
  // Points into this same object, so a memberwise copy of the fake would still lead to the Mode of
  // the first one.
  Protocol.Mode = &Mode;
  Mode.State = State;
  Mode.MediaPresentSupported = TRUE;
  Mode.ReceiveFilterMask =
      EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
  Mode.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
}

std::string FakeSnp::CallList() const {
  std::string Out;
  for (const std::string &Call : Calls) {
    Out += (Out.empty() ? "" : " ") + Call;
  }
  return Out;
}

void FakeSnp::SetFilters(UINT32 Setting, std::vector<UINT8> LastBytes) {
  Mode.ReceiveFilterSetting = Setting;
  Mode.MCastFilterCount = (UINT32)LastBytes.size();
  for (size_t Index = 0; Index < LastBytes.size(); Index++) {
    Mode.MCastFilter[Index] = EFI_MAC_ADDRESS{{0x01, 0x00, 0x5E, 0x00, 0x00, LastBytes[Index]}};
  }
}

std::vector<UINT8> FakeSnp::MulticastLastBytes() const {
  std::vector<UINT8> Out;
  for (UINT32 Index = 0; Index < Mode.MCastFilterCount && Index < MAX_MCAST_FILTER_CNT; Index++) {
    Out.push_back(Mode.MCastFilter[Index].Addr[5]);
  }
  return Out;
}

FakeAdapterInfo::FakeAdapterInfo() : Protocol{} { Protocol.GetInformation = AipGetInformation; }

// Each value becomes one 37-byte node that differs in its first address byte. The path for {1} is
// therefore a byte prefix of the path for {1, 2}, as a parent device's path is of its child's.
std::vector<UINT8> DevicePathOf(std::vector<UINT8> Nodes) {
  std::vector<UINT8> Path;
  for (UINT8 Value : Nodes) {
    // Messaging / MAC address node: header, 32 address bytes, interface type.
    std::vector<UINT8> Node(37, 0);
    Node[0] = MESSAGING_DEVICE_PATH;
    Node[1] = MSG_MAC_ADDR_DP;
    Node[2] = 37;
    Node[4] = Value;
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return Path;
}

FakeBootServices *FakeBootServices::mCurrent = nullptr;

// The old gBS is saved in the initializer, before the body replaces it, and the destructor puts it
// back. Since mCurrent is shared, the lifetimes of two instances must not overlap.
FakeBootServices::FakeBootServices() : mTable{}, mSavedBootServices(gBS) {
  mTable.HandleProtocol = HandleProtocol;
  mTable.LocateDevicePath = LocateDevicePath;
  mTable.Stall = Stall;
  mCurrent = this;
  gBS = &mTable;
}

FakeBootServices::~FakeBootServices() {
  gBS = mSavedBootServices;
  mCurrent = nullptr;
}

void FakeBootServices::Install(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // Appended without looking for a duplicate; HandleProtocol returns the first match, so a second
  // interface under the same GUID stays hidden.
  mHandles[Handle].push_back({Guid, Interface});
}

EFI_STATUS FakeBootServices::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  if (Handle == nullptr || Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  auto It = mCurrent->mHandles.find(Handle);
  if (It == mCurrent->mHandles.end()) return EFI_INVALID_PARAMETER;
  for (const auto &[Guid, Value] : It->second) {
    if (CompareGuid(&Guid, Protocol)) {
      *Interface = Value;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

// The handle with Protocol whose device path is the longest prefix of *DevicePath.
EFI_STATUS FakeBootServices::LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                              EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const size_t Wanted = PathBytes(*DevicePath);
  EFI_HANDLE Best = nullptr;
  size_t BestBytes = 0;
  for (const auto &[Handle, Protocols] : mCurrent->mHandles) {
    VOID *Path = nullptr;
    VOID *Unused = nullptr;
    if (EFI_ERROR(HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path)) ||
        EFI_ERROR(HandleProtocol(Handle, Protocol, &Unused))) {
      continue;
    }
    const size_t Bytes = PathBytes(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
    // The null test on Best lets a path of zero bytes, just an end node, match as a last resort;
    // longer matches then replace it.
    if (Bytes <= Wanted && std::memcmp(Path, *DevicePath, Bytes) == 0 && (Best == nullptr || Bytes > BestBytes)) {
      Best = Handle;
      BestBytes = Bytes;
    }
  }
  // The outputs are untouched on failure. On success *DevicePath moves past the matched bytes:
  // when 37 bytes of a 74-byte path match, it is left at the second node.
  if (Best == nullptr) return EFI_NOT_FOUND;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) + BestBytes);
  *Device = Best;
  return EFI_SUCCESS;
}

EFI_STATUS FakeBootServices::Stall(UINTN Microseconds) {
  // Nothing waits; the calls and the time are summed so a test can check both.
  mCurrent->mStallCalls++;
  mCurrent->mStalled += Microseconds;
  return EFI_SUCCESS;
}

}  // namespace fakenet
