// Driver-model relations, handle collectors and driver names against the kapu-host handle
// database: a bus driver D on controller C with child K, a device driver E on K, and a lone
// controller X that no driver manages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DevicePath.h"
#include "Protocol/DriverBinding.h"
#include "Uefi/GlobalVariable.h"
#include "library/testing/TestSupport.h"
#include "shell/core/handle-parsing/HandleParsingFixture.h"

namespace {

using handleparsingtest::HandleParsingTest;

// A vendor device path: one hardware node of type 1, subtype 4, and the end node.
struct TEST_DEVICE_PATH {
  // Four header bytes (type, subtype and a little-endian length of 20) and 16 bytes for the vendor
  // GUID, left zero by the fixture.
  UINT8 Node[20];
  // Byte arrays need no padding, so the end node directly follows the first node, as a device path
  // requires.
  UINT8 End[4];
};

// P and Q are indexes into the fixture's Guids and also the numbers passed to NewHandle.
constexpr UINT8 P = 1;  // protocol on C that D opens
constexpr UINT8 Q = 2;  // protocol on K that E opens

// Component name 2 answering in "en-US" and "fr-FR".
EFI_STATUS EFIAPI DriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  // Matches whole codes only, so a request for "fr" has to be resolved to "fr-FR" before this is
  // called. The names are literals, which nobody may free.
  if (std::strcmp(Language, "en-US") == 0) {
    *Name = (CHAR16 *)u"Test Bus Driver";
  } else if (std::strcmp(Language, "fr-FR") == 0) {
    *Name = (CHAR16 *)u"Pilote de bus";
  } else {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Knows only the three-letter code, the form the older component name protocol uses.
EFI_STATUS EFIAPI OldDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (std::strcmp(Language, "eng") != 0) {
    return EFI_UNSUPPORTED;
  }
  *Name = (CHAR16 *)u"Old Driver";
  return EFI_SUCCESS;
}

// Installs the handles and open records that the cases query. The protocol structures are members
// because the database keeps pointers to them, so they have to stay valid for the whole test.
class HandleRelationsTest : public HandleParsingTest {
 protected:
  void SetUp() override {
    HandleParsingTest::SetUp();
    DevicePath = TEST_DEVICE_PATH{{1, 4, 20, 0}, {0x7F, 0xFF, 4, 0}};
    Names.GetDriverName = DriverName;
    Names.SupportedLanguages = (CHAR8 *)"en-US;fr-FR";
    OldNames.GetDriverName = OldDriverName;
    OldNames.SupportedLanguages = (CHAR8 *)"eng";

    // A null handle makes Install create a new one; passing D again on the next line adds a second
    // protocol to it.
    D = Install(nullptr, &gEfiDriverBindingProtocolGuid, &DriverBinding);
    Install(D, &gEfiComponentName2ProtocolGuid, &Names);
    E = Install(nullptr, &gEfiDriverBindingProtocolGuid, &DriverBinding);
    Install(E, &gEfiComponentNameProtocolGuid, &OldNames);
    C = Install(nullptr, &gEfiDevicePathProtocolGuid, &DevicePath);
    // Adds P to the existing handle C. The creation order D, E, C, K, X matters, since
    // HandlesWithProtocols expects C before X.
    NewHandle(P, C);
    K = Install(nullptr, &gEfiDevicePathProtocolGuid, &DevicePath);
    NewHandle(Q, K);
    X = NewHandle(P);

    VOID *Interface = nullptr;
    // D manages C: the agent is D, and the controller is the handle carrying the protocol.
    ASSERT_EQ(Bs->OpenProtocol(C, &Guids[P], &Interface, D, C, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    // D made K: the protocol is still the one on C, but the controller argument names the child.
    ASSERT_EQ(Bs->OpenProtocol(C, &Guids[P], &Interface, D, K, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), EFI_SUCCESS);
    ASSERT_EQ(Bs->OpenProtocol(K, &Guids[Q], &Interface, E, K, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  }
  // Handle is a by-value copy that the boot service overwrites when it is null, hence the return
  // value.
  EFI_HANDLE Install(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface) {
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }
  // The related handles as a set; empty on an error, which Status receives.
  std::set<EFI_HANDLE> Related(EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Mask, EFI_STATUS *Status = nullptr) {
    UINTN Count = 99;
    // Count and Buffer start with junk, so the error branch proves that the call really reset
    // them.
    EFI_HANDLE *Buffer = (EFI_HANDLE *)&Count;
    EFI_STATUS Result = CollectRelatedHandles(Driver, Controller, Mask, &Count, &Buffer);
    if (Status != nullptr) {
      *Status = Result;
    }
    std::set<EFI_HANDLE> Handles;
    if (EFI_ERROR(Result)) {
      EXPECT_EQ(Count, 0u);
      EXPECT_EQ(Buffer, nullptr);
      return Handles;
    }
    // The array has one more slot than Count says, holding the null terminator.
    EXPECT_EQ(Buffer[Count], nullptr);
    Handles.insert(Buffer, Buffer + Count);
    PoolFree(Buffer);
    return Handles;
  }
  UINTN BitsOf(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Of) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    UINTN *Types = nullptr;
    EXPECT_EQ(ParseHandleRelations(Driver, Controller, &Count, &Handles, &Types), EFI_SUCCESS);
    // All ones means the handle was not listed, which keeps it apart from a listed handle without
    // relations, whose mask is 0.
    UINTN Bits = ~(UINTN)0;
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Handles[Index] == Of) {
        Bits = Types[Index];
      }
    }
    // The two arrays come from different allocators: the boot services made the handles, the
    // library pool the masks.
    Bs->FreePool(Handles);
    PoolFree(Types);
    return Bits;
  }

  TEST_DEVICE_PATH DevicePath{};
  EFI_DRIVER_BINDING_PROTOCOL DriverBinding{};
  EFI_COMPONENT_NAME2_PROTOCOL Names{};
  EFI_COMPONENT_NAME_PROTOCOL OldNames{};
  EFI_HANDLE D = nullptr, E = nullptr, C = nullptr, K = nullptr, X = nullptr;
};

TEST_F(HandleRelationsTest, RelationBitsTowardsAController) {
  // Binding and component name come from the protocols on D, driver from its by-driver record on
  // C, and bus driver from its by-child record: 0x4 + 0x8 + 0x10 + 0x80 = 0x9C.
  EXPECT_EQ(BitsOf(nullptr, C, D),
            UINTN(HANDLE_REL_BINDING | HANDLE_REL_DRIVER | HANDLE_REL_BUS_DRIVER | HANDLE_REL_COMPONENT_NAME));
  EXPECT_EQ(BitsOf(nullptr, C, C), UINTN(HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER));
  // K's own record, opened by E, adds nothing here, because records on other handles count only
  // when they name C as the child.
  EXPECT_EQ(BitsOf(nullptr, C, K), UINTN(HANDLE_REL_DEVICE | HANDLE_REL_CHILD));
  // X carries P like C does, but has no device path and no open record.
  EXPECT_EQ(BitsOf(nullptr, C, X), UINTN(0));
  // Towards the child: its parent is C, its driver E.
  EXPECT_EQ(BitsOf(nullptr, K, C), UINTN(HANDLE_REL_DEVICE | HANDLE_REL_PARENT));
  // No bus driver bit, since E opened nothing for a child.
  EXPECT_EQ(BitsOf(nullptr, K, E), UINTN(HANDLE_REL_BINDING | HANDLE_REL_DRIVER | HANDLE_REL_COMPONENT_NAME));
  // Towards the driver alone, and towards both.
  EXPECT_EQ(BitsOf(D, nullptr, C), UINTN(HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER));
  EXPECT_EQ(BitsOf(D, nullptr, D),
            UINTN(HANDLE_REL_BINDING | HANDLE_REL_DRIVER | HANDLE_REL_BUS_DRIVER | HANDLE_REL_COMPONENT_NAME));
  EXPECT_EQ(BitsOf(D, C, K), UINTN(HANDLE_REL_DEVICE | HANDLE_REL_CHILD));
  // The device bit comes from the device path on K alone.
  EXPECT_EQ(BitsOf(E, C, K), UINTN(HANDLE_REL_DEVICE));  // E did not create K
}

TEST_F(HandleRelationsTest, CollectorsSelectByMask) {
  struct Case {
    const char *What;
    EFI_HANDLE Driver, Controller;
    UINTN Mask;
    std::set<EFI_HANDLE> Expected;
  } Cases[] = {
      {"drivers of C", nullptr, C, HANDLE_REL_MASK_DRIVERS, {D}},
      {"drivers of K", nullptr, K, HANDLE_REL_MASK_DRIVERS, {E}},
      {"parents of K", nullptr, K, HANDLE_REL_MASK_PARENTS, {C}},
      {"controllers of D", D, nullptr, HANDLE_REL_MASK_CONTROLLERS, {C}},
      {"controllers of E", E, nullptr, HANDLE_REL_MASK_CONTROLLERS, {K}},
      {"children D made for C", D, C, HANDLE_REL_MASK_CHILDREN, {K}},
      {"drivers of X", nullptr, X, HANDLE_REL_MASK_DRIVERS, {}},
      {"children E made for C", E, C, HANDLE_REL_MASK_CHILDREN, {}},
  };
  for (const Case &Each : Cases) {
    EFI_STATUS Status = EFI_SUCCESS;
    // Every bit of the mask has to be present. For the children E made for C, K holds only 0x100
    // of the mask 0x900, so nothing is found. Likewise E holds the binding bit but not the driver
    // bit towards C, and is left out of C's drivers.
    EXPECT_EQ(Related(Each.Driver, Each.Controller, Each.Mask, &Status), Each.Expected) << Each.What;
    EXPECT_EQ(Status, Each.Expected.empty() ? EFI_NOT_FOUND : EFI_SUCCESS) << Each.What;
  }
  UINTN Count = 0;
  // Without a buffer argument the call only counts.
  EXPECT_EQ(CollectRelatedHandles(nullptr, C, HANDLE_REL_MASK_DRIVERS, &Count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

TEST_F(HandleRelationsTest, ChildMaskNeedsADriver) {
  // Sentinel values: a rejected mask must leave both outputs exactly as they were.
  UINTN Count = 7;
  EFI_HANDLE *Buffer = (EFI_HANDLE *)&Count;
  EXPECT_EQ(CollectRelatedHandles(nullptr, C, HANDLE_REL_CHILD, &Count, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Count, 7u);  // untouched
  EXPECT_EQ(Buffer, (EFI_HANDLE *)&Count);

  EFI_HANDLE *Handles = nullptr;
  UINTN *Types = nullptr;
  // Unlike the mask check above, this call clears its outputs before it fails.
  EXPECT_EQ(ParseHandleRelations(nullptr, nullptr, &Count, &Handles, &Types), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handles, nullptr);
  EXPECT_EQ(Types, nullptr);
  // The single report is the assertion about two null handles, so the rejected child mask raised
  // none.
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
}

TEST_F(HandleRelationsTest, ChildControllersOfAController) {
  // A second child of C, made by D as well, appears once.
  EFI_HANDLE K2 = Install(nullptr, &gEfiDevicePathProtocolGuid, &DevicePath);
  VOID *Interface = nullptr;
  // The same agent opens the same protocol again; the record differs from the first only in the
  // child it names.
  ASSERT_EQ(Bs->OpenProtocol(C, &Guids[P], &Interface, D, K2, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ(CollectChildControllers(C, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // Compared as sets, so the order of the children is left open.
  EXPECT_EQ(std::set<EFI_HANDLE>(Buffer, Buffer + Count), (std::set<EFI_HANDLE>{K, K2}));
  PoolFree(Buffer);
  ASSERT_EQ(CollectChildControllers(C, &Count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);

  // K has a driver (E) but no children; X has no driver at all.
  Buffer = (EFI_HANDLE *)&Count;
  // Having a driver is enough for success; without children the count is 0 and the buffer is set
  // to null.
  ASSERT_EQ(CollectChildControllers(K, &Count, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Buffer, nullptr);
  Buffer = (EFI_HANDLE *)&Count;
  // With no driver the search itself fails: the count is cleared, but the buffer pointer is not
  // written.
  EXPECT_EQ(CollectChildControllers(X, &Count, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Buffer, (EFI_HANDLE *)&Count);  // left alone
  // Shows that the calls freed their intermediate arrays too, including on the failing path.
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// Takes ownership of a null-terminated array: copies the handles and frees it. A null pointer
// gives an empty vector, so callers who care about the difference must test the pointer
// themselves.
std::vector<EFI_HANDLE> Take(EFI_HANDLE *Handles) {
  std::vector<EFI_HANDLE> Result;
  if (Handles == nullptr) {
    return Result;
  }
  for (EFI_HANDLE *Each = Handles; *Each != nullptr; Each++) {
    Result.push_back(*Each);
  }
  PoolFree(Handles);
  return Result;
}

TEST_F(HandleRelationsTest, HandlesWithProtocols) {
  // Vectors, unlike sets, also check the order, here that of the boot services.
  EXPECT_EQ(Take(GetHandlesWithProtocol(&Guids[P])), (std::vector<EFI_HANDLE>{C, X}));
  EFI_GUID Unknown = handleparsingtest::TestGuid(0x77);
  EXPECT_EQ(Take(GetHandlesWithProtocol(&Unknown)), std::vector<EFI_HANDLE>{});
  UINTN Count = 0;
  EFI_HANDLE *All = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &All), EFI_SUCCESS);
  EXPECT_EQ(Take(GetHandlesWithProtocol(nullptr)), std::vector<EFI_HANDLE>(All, All + Count));
  Bs->FreePool(All);

  // K carries both Q and a device path; C and K carry device paths.
  const EFI_GUID *Pair[] = {&Guids[Q], &gEfiDevicePathProtocolGuid, nullptr};
  // The order follows the GUID list: K comes first through Q, then the device path GUID adds C,
  // and K is not repeated.
  EXPECT_EQ(Take(GetHandlesWithProtocols(Pair)), (std::vector<EFI_HANDLE>{K, C}));
  // The same handle three times in a row is listed once.
  const EFI_GUID *Repeated[] = {&Guids[Q], &Guids[Q], &Guids[Q], nullptr};
  EXPECT_EQ(Take(GetHandlesWithProtocols(Repeated)), (std::vector<EFI_HANDLE>{K}));
  const EFI_GUID *Nothing[] = {&Unknown, nullptr};
  // Checked without Take, which would hide whether the result was null or an empty array.
  EXPECT_EQ(GetHandlesWithProtocols(Nothing), nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(HandleRelationsTest, DriverNamesInTheBestLanguage) {
  // "fr" must find "fr-FR" by its primary language, while "de-DE" matches nothing and falls back
  // to the first language the driver lists.
  struct Case {
    const CHAR8 *Language;
    std::u16string Name;
  } Cases[] = {
      {"fr-FR", u"Pilote de bus"},   {"fr", u"Pilote de bus"},
      {"en-US", u"Test Bus Driver"}, {nullptr, u"Test Bus Driver"},  // no PlatformLang: the driver's first language
      {"de-DE", u"Test Bus Driver"},
  };
  for (const Case &Each : Cases) {
    CHAR16 *Name = DriverNameOfHandle(D, Each.Language);
    ASSERT_NE(Name, nullptr);
    EXPECT_EQ(std::u16string(Name), Each.Name);
  }
  CHAR8 French[] = "fr-FR";
  // The size leaves out the terminator, so the variable holds five bytes and its reader cannot
  // count on a closing zero.
  ASSERT_EQ(St->RuntimeServices->SetVariable(
                (CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid,
                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                sizeof(French) - 1, French),
            EFI_SUCCESS);
  // The same call returned the English name before the variable was set.
  EXPECT_EQ(std::u16string(DriverNameOfHandle(D, nullptr)), u"Pilote de bus");
  // A language passed by the caller still goes before PlatformLang.
  EXPECT_EQ(std::u16string(DriverNameOfHandle(D, "en-US")), u"Test Bus Driver");

  // Only the older protocol: its language list is the last resort.
  CHAR16 *Old = DriverNameOfHandle(E, nullptr);
  ASSERT_NE(Old, nullptr);
  EXPECT_EQ(std::u16string(Old), u"Old Driver");
  // C has neither component name protocol.
  EXPECT_EQ(DriverNameOfHandle(C, nullptr), nullptr);

  // "xx" is not supported, so PlatformLang decides and beats "en-US", although that is first in
  // the list.
  CHAR8 *Best = GetDriverBestLanguage("en-US;fr-FR", "xx");
  ASSERT_NE(Best, nullptr);
  EXPECT_STREQ(Best, "fr-FR");
  PoolFree(Best);
  // The names returned above were not freed because they belong to the drivers; the language
  // strings made on the way must be gone.
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
