// Protocol database: install/reinstall/uninstall rules, handle lifetime, the locate services
// and protocol notifications.
#include <cstring>

#include "Protocol/DevicePath.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

using HostProtocolDatabaseTest = ServicesTest;

// The tests never manage to install gGamma: it appears only in lookups and in calls that must
// fail, so it plays the protocol that is absent.
EFI_GUID gAlpha = TestGuid(1);
EFI_GUID gBeta = TestGuid(2);
EFI_GUID gGamma = TestGuid(3);
// Only the addresses of these ints matter, as interface pointers; no test reads their values. They
// are distinct so that an answer from the wrong handle shows up.
int mA = 1, mB = 2, mC = 3;

// Copies the handles out before freeing the pool buffer, which belongs to the caller. An error
// gives an empty vector, so a caller cannot tell which status came back. With ByRegisterNotify a
// call also uses up one new interface of the registration.
std::vector<EFI_HANDLE> Located(EFI_BOOT_SERVICES *Bs, EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *Key) {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  std::vector<EFI_HANDLE> Result;
  if (Bs->LocateHandleBuffer(Type, Guid, Key, &Count, &Buffer) == EFI_SUCCESS) {
    Result.assign(Buffer, Buffer + Count);
    EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  }
  return Result;
}

TEST_F(HostProtocolDatabaseTest, InstallRulesAndHandleLifetime) {
  EFI_HANDLE Handle = NewHandle(&gAlpha, &mA);
  ASSERT_NE(Handle, nullptr);
  // One handle holds a protocol at most once: a second Alpha is refused even though its interface
  // differs.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gAlpha, EFI_NATIVE_INTERFACE, &mB), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->InstallProtocolInterface(nullptr, &gBeta, EFI_NATIVE_INTERFACE, &mB), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, nullptr, EFI_NATIVE_INTERFACE, &mB), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gBeta, static_cast<EFI_INTERFACE_TYPE>(1), &mB),
            EFI_INVALID_PARAMETER);
  // The address of an int was never handed out as a handle, so the install must refuse it.
  EFI_HANDLE Bogus = &mC;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Bogus, &gBeta, EFI_NATIVE_INTERFACE, &mB), EFI_INVALID_PARAMETER);
  // A null interface is legal and still counts as an installed protocol, as the count of 2 below
  // and the uninstall with nullptr show.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gBeta, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);

  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gAlpha, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &mA);
  // Interface still holds &mA from the call before, so the null check proves that a failed lookup
  // clears the output.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gGamma, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);

  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(Handle, &Guids, &Count), EFI_SUCCESS);
  // This has to stop the test on a mismatch, because both entries are read next. They come in
  // installation order and are compared by content, not by pointer.
  ASSERT_EQ(Count, 2U);
  EXPECT_EQ(std::memcmp(Guids[0], &gAlpha, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(std::memcmp(Guids[1], &gBeta, sizeof(EFI_GUID)), 0);
  Bs->FreePool(Guids);

  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gAlpha, &mB), EFI_NOT_FOUND);  // wrong interface
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gGamma, nullptr), EFI_NOT_FOUND);
  // Taking Alpha away leaves the handle alive because Beta is still on it; only the next uninstall
  // empties it.
  ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &gAlpha, &mA), EFI_SUCCESS);
  ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &gBeta, nullptr), EFI_SUCCESS);
  // The last interface took the handle with it; a later handle never reuses its value.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gAlpha, &Interface), EFI_INVALID_PARAMETER);
  // Only a null handle value asks for a new handle. A dead one is an error and must not quietly
  // create a handle.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gAlpha, EFI_NATIVE_INTERFACE, &mA), EFI_INVALID_PARAMETER);
  EFI_HANDLE Next = NewHandle(&gAlpha, &mA);
  EXPECT_NE(Next, Handle);
}

TEST_F(HostProtocolDatabaseTest, LocateHandleSizeQueryOrderAndErrors) {
  // Alpha sits on the first and third handles with Beta between them, so a ByProtocol search has
  // to skip Second and still keep creation order.
  EFI_HANDLE First = NewHandle(&gAlpha, &mA);
  EFI_HANDLE Second = NewHandle(&gBeta, &mB);
  EFI_HANDLE Third = NewHandle(&gAlpha, &mC);

  // Size 0 with a null buffer is the way to ask for the size: two matches give 2 * 8 = 16 bytes on
  // a 64-bit host.
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE Buffer[4] = {};
  // Room for one handle of two is still too small. The call writes the needed size back, and the
  // next call depends on that value instead of setting Size again.
  Size = sizeof(EFI_HANDLE);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  ASSERT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], First);
  EXPECT_EQ(Buffer[1], Third);

  Size = sizeof(Buffer);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gGamma, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  // 32 bytes on a 64-bit host is more than the two matches need, so the null buffer is the only
  // thing wrong here. With too small a size it was accepted above.
  Size = sizeof(Buffer);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, &gAlpha, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(7), &gAlpha, nullptr, &Size, Buffer),
            EFI_INVALID_PARAMETER);

  // The exact comparison also relies on the fixture starting with no handles of its own.
  EXPECT_EQ(Located(Bs, AllHandles, nullptr, nullptr), (std::vector<EFI_HANDLE>{First, Second, Third}));
  // Both outputs start with values other than the expected ones, so the checks prove that a
  // failure resets them to 0 and null.
  UINTN Count = 5;
  EFI_HANDLE *None = &First;
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gGamma, nullptr, &Count, &None), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0U);
  EXPECT_EQ(None, nullptr);

  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, nullptr, &Interface), EFI_SUCCESS);
  // Without a registration the first handle in creation order answers: &mA, not the &mC of the
  // third.
  EXPECT_EQ(Interface, &mA);
  EXPECT_EQ(Bs->LocateProtocol(&gGamma, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// Shared by the notify function and the test, so the test sets it to 0 before it registers
// anything.
int mNotifies = 0;
VOID EFIAPI CountNotify(EFI_EVENT, VOID *) { ++mNotifies; }

TEST_F(HostProtocolDatabaseTest, RegisterProtocolNotifyHandsOutEachNewInterfaceOnce) {
  mNotifies = 0;
  NewHandle(&gAlpha, &mA);  // installed before the registration: not "new"
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gAlpha, Event, &Registration), EFI_SUCCESS);
  EXPECT_EQ(Bs->RegisterProtocolNotify(&gAlpha, nullptr, &Registration), EFI_INVALID_PARAMETER);

  VOID *Interface = nullptr;
  // The interface that existed before the registration is not reported, so there is nothing to
  // fetch yet.
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, Registration, &Interface), EFI_NOT_FOUND);
  EFI_HANDLE Second = NewHandle(&gAlpha, &mB);
  EFI_HANDLE Third = NewHandle(&gAlpha, &mC);
  // One signal per install. The count is read straight after the calls, so the notifications must
  // have run by the time the installs return.
  EXPECT_EQ(mNotifies, 2);

  // Two interfaces are new, but one search hands out just the oldest, Second, and marks it as
  // seen. The protocol may be null because the registration already names it.
  EXPECT_EQ(Located(Bs, ByRegisterNotify, nullptr, Registration), std::vector<EFI_HANDLE>{Second});
  // LocateProtocol draws on the same list as the handle search above, so it continues with Third's
  // &mC; the next call finds the list used up.
  ASSERT_EQ(Bs->LocateProtocol(&gAlpha, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &mC);
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, Registration, &Interface), EFI_NOT_FOUND);

  // Reinstalling counts as new; an uninstalled interface is forgotten.
  ASSERT_EQ(Bs->ReinstallProtocolInterface(Third, &gAlpha, &mC, &mB), EFI_SUCCESS);
  EXPECT_EQ(mNotifies, 3);
  // The reinstall left &mB waiting and nobody fetched it. Uninstalling it must drop that entry as
  // well, or the next lookup would return an interface that is gone.
  ASSERT_EQ(Bs->UninstallProtocolInterface(Third, &gAlpha, &mB), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, Registration, &Interface), EFI_NOT_FOUND);

  // Closing the event ends the registration.
  ASSERT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  // The size fits one handle, so the error can only come from the registration key, which died
  // with the event.
  UINTN Size = sizeof(EFI_HANDLE);
  EFI_HANDLE One = nullptr;
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &One), EFI_INVALID_PARAMETER);
}

// Device paths built from vendor-like nodes of a given byte.
std::vector<UINT8> PathOf(std::initializer_list<UINT8> Nodes) {
  std::vector<UINT8> Path;
  for (UINT8 Node : Nodes) {
    // Each node is 6 bytes: type, subtype, the length 6 as low and high byte, then two data bytes.
    // With the 4-byte end node, PathOf({1, 2}) gives 6 + 6 + 4 = 16 bytes.
    Path.insert(Path.end(), {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 6, 0, Node, Node});
  }
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

TEST_F(HostProtocolDatabaseTest, LocateDevicePathFindsTheLongestMatchOnNodeBoundaries) {
  // The installed interfaces point into these vectors, so they must stay unchanged while the
  // lookups run.
  std::vector<UINT8> Root = PathOf({1});
  std::vector<UINT8> Child = PathOf({1, 2});
  std::vector<UINT8> Other = PathOf({1, 3});
  EFI_HANDLE RootHandle = NewHandle(&gEfiDevicePathProtocolGuid, Root.data());
  EFI_HANDLE ChildHandle = NewHandle(&gEfiDevicePathProtocolGuid, Child.data());
  // Other has a device path but gets no Alpha, so it must never be the answer even where its nodes
  // match.
  NewHandle(&gEfiDevicePathProtocolGuid, Other.data());
  ASSERT_EQ(Bs->InstallProtocolInterface(&RootHandle, &gAlpha, EFI_NATIVE_INTERFACE, &mA), EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallProtocolInterface(&ChildHandle, &gAlpha, EFI_NATIVE_INTERFACE, &mB), EFI_SUCCESS);

  // Root matches the first 6 bytes and Child the first 12, so Child has to win although Root was
  // installed earlier.
  std::vector<UINT8> Wanted = PathOf({1, 2, 4});
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data());
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs->LocateDevicePath(&gAlpha, &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, ChildHandle);
  // The two matched nodes take 2 * 6 = 12 bytes, and the call moves Path past them to node 4.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Path), Wanted.data() + 12);  // the remaining node

  // Only the first node matches now, which leaves Root. Path must be taken again after each
  // assignment, since the call moved it and the vector may have new storage.
  Wanted = PathOf({1, 5});
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data());
  ASSERT_EQ(Bs->LocateDevicePath(&gAlpha, &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, RootHandle);

  Wanted = PathOf({9});
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data());
  EXPECT_EQ(Bs->LocateDevicePath(&gAlpha, &Path, &Device), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateDevicePath(&gAlpha, nullptr, &Device), EFI_INVALID_PARAMETER);

  // A malformed path (node length 2) is refused rather than walked.
  std::vector<UINT8> Broken = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 2, 0};
  // A node header alone takes 4 bytes, so length 2 cannot be a node. There is no end node either,
  // so a walk would have nowhere to stop.
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Broken.data());
  EXPECT_EQ(Bs->LocateDevicePath(&gAlpha, &Path, &Device), EFI_INVALID_PARAMETER);
}

TEST_F(HostProtocolDatabaseTest, InstallMultipleIsAllOrNothing) {
  // A null handle asks for a new one. The arguments are pairs of GUID and interface, ended by a
  // null GUID.
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gAlpha, &mA, &gBeta, &mB, nullptr), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(Handle, &Guids, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 2U);
  Bs->FreePool(Guids);

  // Gamma then a duplicate Alpha: Gamma must not stay behind.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gGamma, &mC, &gAlpha, &mC, nullptr), EFI_INVALID_PARAMETER);
  VOID *Interface = nullptr;
  // EFI_UNSUPPORTED rather than EFI_INVALID_PARAMETER shows that the handle survived the failed
  // call and merely lacks Gamma.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gGamma, &Interface), EFI_UNSUPPORTED);

  // A new handle that fails leaves no handle at all.
  size_t HandlesBefore = Located(Bs, AllHandles, nullptr, nullptr).size();
  // The second pair repeats the first and must fail, so undoing the first has to remove the new
  // handle and leave Fresh null.
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Fresh, &gGamma, &mC, &gGamma, &mC, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_EQ(Located(Bs, AllHandles, nullptr, nullptr).size(), HandlesBefore);

  // The same complete device path twice means the device exists already.
  std::vector<UINT8> Path = PathOf({7});
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Device, &gEfiDevicePathProtocolGuid, Path.data(), nullptr),
            EFI_SUCCESS);
  // Equal bytes in separate storage: the duplicate has to be found by comparing the paths, not the
  // pointers.
  std::vector<UINT8> Same = PathOf({7});
  EFI_HANDLE Twin = nullptr;
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Twin, &gEfiDevicePathProtocolGuid, Same.data(), nullptr),
            EFI_ALREADY_STARTED);

  // Uninstall multiple: a pair that is not there puts the others back.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gAlpha, &mA, &gGamma, &mC, nullptr),
            EFI_INVALID_PARAMETER);
  // Alpha was listed ahead of the missing Gamma, so it is the pair that must be back in place.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gAlpha, &Interface), EFI_SUCCESS);
  // These are the last two protocols, so the handle goes with them and the next lookup reports an
  // invalid handle instead of a missing protocol.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gAlpha, &mA, &gBeta, &mB, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gAlpha, &Interface), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kapuhost::testing
