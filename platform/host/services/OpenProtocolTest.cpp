// OpenProtocol attribute rules, open counts, CloseProtocol and OpenProtocolInformation.
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// These tests drive the open and close services through the boot services table against one device
// handle and three agent handles. A table of cases makes one open, then a second, and checks both
// the status and the interface handed back. The other tests cover rejected arguments, the records
// that repeated opens and closes leave behind, and which records stop an uninstall. The fixture
// builds its handles anew in SetUp, and the table test repeats that for each case so that no
// record carries over.
constexpr UINT32 kByHandle = EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL;
constexpr UINT32 kGet = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
constexpr UINT32 kTest = EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
constexpr UINT32 kChild = EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
constexpr UINT32 kDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;
constexpr UINT32 kNone = 0xFFFFFFFF;  // no earlier open

// The protocol under test and the tag that gives the agent handles something to carry have
// different GUIDs, so opens of gProtocol concern Device alone.
EFI_GUID gProtocol = TestGuid(10);
EFI_GUID gAgentTag = TestGuid(11);
int mInterface = 5;

// Device carries the protocol under test. First, Second and Other carry just a tag: they are valid
// handles but have no driver binding, so a BY_DRIVER open they hold cannot be disconnected.
class HostOpenProtocolTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Device = NewHandle(&gProtocol, &mInterface);
    First = NewHandle(&gAgentTag, nullptr);
    Second = NewHandle(&gAgentTag, nullptr);
    Other = NewHandle(&gAgentTag, nullptr);
  }
  // Drops the interface pointer, for tests that look at the status and the records.
  EFI_STATUS Open(EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
    VOID *Interface = nullptr;
    return Bs->OpenProtocol(Device, &gProtocol, &Interface, Agent, Controller, Attributes);
  }
  EFI_HANDLE Device = nullptr, First = nullptr, Second = nullptr, Other = nullptr;
};

// One row of the table: an optional first open by First, then a request by First or Second, as
// SameAgent tells.
struct OpenCase {
  const char *Name;
  UINT32 Earlier;  // opened by the first agent (controller: the device, or Other for BY_CHILD)
  UINT32 Request;  // then by the second agent
  EFI_STATUS Expected;
  bool SameAgent;
};

// The earlier opener has no driver binding, so it cannot be disconnected: EXCLUSIVE requests
// against a BY_DRIVER holder fail.
const OpenCase kOpenCases[] = {
    {"driver then the same driver", kDriver, kDriver, EFI_ALREADY_STARTED, true},
    {"driver then another driver", kDriver, kDriver, EFI_ACCESS_DENIED, false},
    {"exclusive driver then the same", kDriver | kExclusive, kDriver | kExclusive, EFI_ALREADY_STARTED, true},
    {"exclusive driver then a driver", kDriver | kExclusive, kDriver, EFI_ACCESS_DENIED, false},
    {"exclusive then a driver", kExclusive, kDriver, EFI_ACCESS_DENIED, false},
    {"exclusive then exclusive", kExclusive, kExclusive, EFI_ACCESS_DENIED, false},
    {"exclusive then the same exclusive", kExclusive, kExclusive, EFI_ACCESS_DENIED, true},
    {"undisconnectable driver then exclusive", kDriver, kExclusive, EFI_ACCESS_DENIED, false},
    {"undisconnectable driver then exclusive driver", kDriver, kDriver | kExclusive, EFI_ACCESS_DENIED, false},
    {"get then exclusive", kGet, kExclusive, EFI_SUCCESS, false},
    {"by handle then exclusive driver", kByHandle, kDriver | kExclusive, EFI_SUCCESS, false},
    {"exclusive then get", kExclusive, kGet, EFI_SUCCESS, false},
    {"exclusive then by handle", kExclusive, kByHandle, EFI_SUCCESS, false},
    {"exclusive then by child", kExclusive, kChild, EFI_SUCCESS, false},
    {"exclusive then test", kExclusive, kTest, EFI_SUCCESS, false},
    {"by child then driver", kChild, kDriver, EFI_SUCCESS, false},
    {"nothing then driver", kNone, kDriver, EFI_SUCCESS, false},
};

TEST_F(HostOpenProtocolTest, AttributeMatrix) {
  for (const OpenCase &Case : kOpenCases) {
    SCOPED_TRACE(Case.Name);
    // The services are torn down and built again for each row, as an earlier EXCLUSIVE record
    // would otherwise deny later rows.
    ServicesShutdown();
    SetUp();
    if (Case.Earlier != kNone) {
      // BY_CHILD_CONTROLLER rejects a controller equal to the opened handle, so those rows name
      // Other instead of Device.
      EFI_HANDLE Controller = Case.Earlier == kChild ? Other : Device;
      ASSERT_EQ(Open(First, Controller, Case.Earlier), EFI_SUCCESS);
    }
    EFI_HANDLE Agent = Case.SameAgent ? First : Second;
    EFI_HANDLE Controller = Case.Request == kChild ? Other : Device;
    VOID *Interface = nullptr;
    // TEST_PROTOCOL rows pass a null Interface, which the other attributes would refuse.
    EFI_STATUS Status = Bs->OpenProtocol(Device, &gProtocol, Case.Request == kTest ? nullptr : &Interface, Agent,
                                         Controller, Case.Request);
    EXPECT_EQ(Status, Case.Expected);
    // ALREADY_STARTED still hands out the interface; a refusal does not.
    if (Case.Request != kTest) {
      EXPECT_EQ(Interface, Status == EFI_ACCESS_DENIED ? nullptr : &mInterface);
    }
  }
}

// Each call differs from a valid open in the argument under test, so the status points at that
// check.
TEST_F(HostOpenProtocolTest, ParameterChecks) {
  VOID *Interface = nullptr;
  EFI_GUID Missing = TestGuid(12);
  // Zero is not an accepted attribute value, and neither is BY_DRIVER joined with GET_PROTOCOL on
  // the next line, though each bit alone is valid.
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, First, Device, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, First, Device, kDriver | kGet), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, nullptr, Device, kDriver), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, First, nullptr, kDriver), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, nullptr, nullptr, kExclusive), EFI_INVALID_PARAMETER);
  // The controller is the opened handle itself, which cannot be its own child.
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, &Interface, First, Device, kChild), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, nullptr, First, Device, kGet), EFI_INVALID_PARAMETER);
  // A pointer to an ordinary variable must be recognised as no handle.
  EXPECT_EQ(Bs->OpenProtocol(&mInterface, &gProtocol, &Interface, First, Device, kGet), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, nullptr, &Interface, First, Device, kGet), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, &Missing, &Interface, First, Device, kGet), EFI_UNSUPPORTED);
  // A test open with a null Interface still gets as far as the protocol lookup, so the status is
  // EFI_UNSUPPORTED rather than EFI_INVALID_PARAMETER.
  EXPECT_EQ(Bs->OpenProtocol(Device, &Missing, nullptr, First, Device, kTest), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocol(Device, &gProtocol, nullptr, nullptr, nullptr, kTest), EFI_SUCCESS);
}

// Follows the record list from three recorded opens down to none.
TEST_F(HostOpenProtocolTest, RecordsCountRepeatedOpensAndCloseRemovesThem) {
  ASSERT_EQ(Open(First, Device, kGet), EFI_SUCCESS);
  ASSERT_EQ(Open(First, Device, kGet), EFI_SUCCESS);
  ASSERT_EQ(Open(First, Other, kChild), EFI_SUCCESS);
  ASSERT_EQ(Open(Second, Device, kTest), EFI_SUCCESS);  // leaves no record

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(Device, &gProtocol, &Entries, &Count), EFI_SUCCESS);
  // Four opens leave two records: the two GET_PROTOCOL opens share one with OpenCount 2, the child
  // open has its own, and the test open has none.
  ASSERT_EQ(Count, 2U);
  EXPECT_EQ(Entries[0].AgentHandle, First);
  EXPECT_EQ(Entries[0].ControllerHandle, Device);
  EXPECT_EQ(Entries[0].Attributes, kGet);
  EXPECT_EQ(Entries[0].OpenCount, 2U);
  EXPECT_EQ(Entries[1].ControllerHandle, Other);
  EXPECT_EQ(Entries[1].Attributes, kChild);
  Bs->FreePool(Entries);

  // Second made just a test open, so there is no record to close.
  EXPECT_EQ(Bs->CloseProtocol(Device, &gProtocol, Second, Device), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->CloseProtocol(Device, &gProtocol, nullptr, Device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CloseProtocol(Device, &gProtocol, First, &mInterface), EFI_INVALID_PARAMETER);
  // A single close removes the GET_PROTOCOL record despite its count of 2. The child record stays
  // because its controller is Other.
  ASSERT_EQ(Bs->CloseProtocol(Device, &gProtocol, First, Device), EFI_SUCCESS);
  ASSERT_EQ(Bs->OpenProtocolInformation(Device, &gProtocol, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 1U);
  Bs->FreePool(Entries);
  EFI_GUID Missing = TestGuid(12);
  EXPECT_EQ(Bs->OpenProtocolInformation(Device, &Missing, &Entries, &Count), EFI_NOT_FOUND);

  // Unloading an agent closes what it opened.
  EXPECT_EQ(CloseProtocolsOpenedByAgent(First), 1U);
  // The interface is still installed, so an empty list is a success with a count of 0, unlike the
  // missing protocol above.
  ASSERT_EQ(Bs->OpenProtocolInformation(Device, &gProtocol, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0U);
  Bs->FreePool(Entries);
}

// Shows that a refused uninstall or reinstall ends once the exclusive holder closes, while the two
// passive opens need no close.
TEST_F(HostOpenProtocolTest, PassiveOpenersDoNotBlockUninstallButHeldOpensDo) {
  ASSERT_EQ(Open(First, Device, kGet), EFI_SUCCESS);
  ASSERT_EQ(Open(Second, Device, kByHandle), EFI_SUCCESS);
  // An application holding the interface EXCLUSIVE keeps it installed.
  ASSERT_EQ(Open(Other, nullptr, kExclusive), EFI_SUCCESS);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, &gProtocol, &mInterface), EFI_ACCESS_DENIED);
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Device, &gProtocol, &mInterface, &mInterface), EFI_ACCESS_DENIED);
  // The exclusive open was made with a null controller, so the close must pass null as well to
  // match it.
  ASSERT_EQ(Bs->CloseProtocol(Device, &gProtocol, Other, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, &gProtocol, &mInterface), EFI_SUCCESS);
}

}  // namespace
}  // namespace kapuhost::testing
