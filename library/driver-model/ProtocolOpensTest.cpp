// DriverOpenProtocols, DriverCloseProtocols and DriverTestProtocols against the real open-protocol
// records: a later open that fails closes what the call opened before it, and only that.
#include "library/driver-model/DriverModelTestBed.h"

namespace drivermodeltest {
namespace {

// Exercises the open, close and test calls on a controller carrying two protocols, and judges them
// by the recorded opens as well as by the returned status. Each test starts with a fresh
// controller and two agent handles, Driver and Rival, which compete for it. OpenTwo and CloseTwo
// pass the same list, so Io and Path show what the library stored in the slots or cleared from
// them.
class ProtocolOpensTest : public DriverModelBed {
 protected:
  void SetUp() override {
    DriverModelBed::SetUp();
    Controller = NewController();
    // The agents need to be real handles, since OpenProtocol records them as owners; the marker
    // protocol is there to bring the handles into being.
    Driver = NewHandle(&gImageMarkerGuid, nullptr);
    Rival = NewHandle(&gImageMarkerGuid, nullptr);
  }
  EFI_STATUS OpenTwo(EFI_HANDLE On) {
    const EFI_DRIVER_OPEN List[] = {{&gTestIoGuid, &Io}, {&gTestPathGuid, &Path}};
    return DriverOpenProtocols(On, Driver, List, 2);
  }
  EFI_STATUS CloseTwo(EFI_HANDLE On) {
    const EFI_DRIVER_OPEN List[] = {{&gTestIoGuid, &Io}, {&gTestPathGuid, &Path}};
    return DriverCloseProtocols(On, Driver, List, 2);
  }
  EFI_HANDLE Controller = nullptr, Driver = nullptr, Rival = nullptr;
  VOID *Io = nullptr, *Path = nullptr;
};

TEST_F(ProtocolOpensTest, OpensEveryProtocolByDriverAndCloseTakesThemAllBack) {
  ASSERT_EQ(OpenTwo(Controller), EFI_SUCCESS);
  EXPECT_EQ(Io, &mIo);
  EXPECT_EQ(Path, &mPath);
  for (EFI_GUID *Protocol : {&gTestIoGuid, &gTestPathGuid}) {
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Records = OpensBy(Controller, Protocol, Driver);
    ASSERT_EQ(Records.size(), 1U);
    EXPECT_EQ(Records[0].Attributes, (UINT32)EFI_OPEN_PROTOCOL_BY_DRIVER);
    EXPECT_EQ(Records[0].ControllerHandle, Controller);
  }
  ASSERT_EQ(CloseTwo(Controller), EFI_SUCCESS);
  EXPECT_EQ(Io, nullptr);
  EXPECT_EQ(Path, nullptr);
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_TRUE(Opens(Controller, &gTestPathGuid).empty());
  // Closing what is not open reports it, after trying every one.
  EXPECT_EQ(CloseTwo(Controller), EFI_NOT_FOUND);
}

struct SecondOpenCase {
  const char *Name;
  UINT32 RivalAttributes;  // how the second protocol is held first; 0: it is missing
  bool HeldByTheDriverItself;
  EFI_STATUS Expected;
};

// Each row blocks the second protocol in another way while the first stays free, so the failure
// comes at index 1 and there is exactly one open to undo.
const SecondOpenCase kSecondOpenCases[] = {
    {"missing", 0, false, EFI_UNSUPPORTED},
    {"held by another driver", EFI_OPEN_PROTOCOL_BY_DRIVER, false, EFI_ACCESS_DENIED},
    {"held exclusively by an application", EFI_OPEN_PROTOCOL_EXCLUSIVE, false, EFI_ACCESS_DENIED},
    {"held by the driver already", EFI_OPEN_PROTOCOL_BY_DRIVER, true, EFI_ALREADY_STARTED},
};

TEST_F(ProtocolOpensTest, AFailingSecondOpenClosesTheFirstAndLeavesTheSecondAsItWas) {
  for (const SecondOpenCase &Case : kSecondOpenCases) {
    SCOPED_TRACE(Case.Name);
    // A handle carrying only the I/O protocol makes the second open fail as unsupported.
    EFI_HANDLE On = Case.RivalAttributes == 0 ? NewHandle(&gTestIoGuid, &mIo) : NewController();
    EFI_HANDLE Holder = Case.HeldByTheDriverItself ? Driver : Rival;
    if (Case.RivalAttributes != 0) {
      VOID *Held = nullptr;
      // A BY_DRIVER open must name the controller it is for; an application's exclusive open has
      // none to name.
      EFI_HANDLE HeldFor = Case.RivalAttributes == EFI_OPEN_PROTOCOL_EXCLUSIVE ? nullptr : On;
      ASSERT_EQ(Bs->OpenProtocol(On, &gTestPathGuid, &Held, Holder, HeldFor, Case.RivalAttributes), EFI_SUCCESS);
    }
    // Starting from a non-NULL value shows that the failing call itself cleared both slots.
    Io = Path = &mImageMarker;  // anything but the interfaces
    EXPECT_EQ(OpenTwo(On), Case.Expected);
    EXPECT_EQ(Io, nullptr);
    EXPECT_EQ(Path, nullptr);
    // The first protocol was opened and then closed again, so no record of it may remain.
    EXPECT_TRUE(Opens(On, &gTestIoGuid).empty());
    // The blocking open must survive with its owner and attributes unchanged, even when the owner
    // is Driver itself. The missing case has no such record to look at.
    if (Case.RivalAttributes != 0) {
      std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Records = Opens(On, &gTestPathGuid);
      ASSERT_EQ(Records.size(), 1U);
      EXPECT_EQ(Records[0].AgentHandle, Holder);
      EXPECT_EQ(Records[0].Attributes, Case.RivalAttributes);
    }
  }
}

TEST_F(ProtocolOpensTest, TestingLeavesNoOpenBehindAndReportsWhatOpeningWould) {
  // The NULL slot also covers an entry whose interface the caller does not want.
  const EFI_DRIVER_OPEN List[] = {{&gTestIoGuid, &Io}, {&gTestPathGuid, nullptr}};
  EXPECT_EQ(DriverTestProtocols(Controller, Driver, List, 2), EFI_SUCCESS);
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_TRUE(Opens(Controller, &gTestPathGuid).empty());

  ASSERT_EQ(DriverOpenProtocols(Controller, Driver, List, 2), EFI_SUCCESS);
  // The first protocol already fails here, so the rollback gets a count of 0 and closes nothing;
  // otherwise it would take away Driver's own open.
  EXPECT_EQ(DriverTestProtocols(Controller, Driver, List, 2), EFI_ALREADY_STARTED);
  EXPECT_EQ(DriverTestProtocols(Controller, Rival, List, 2), EFI_ACCESS_DENIED);
  // The driver's own opens survive both tests.
  EXPECT_EQ(OpensBy(Controller, &gTestIoGuid, Driver).size(), 1U);
  EXPECT_EQ(OpensBy(Controller, &gTestPathGuid, Driver).size(), 1U);
  EXPECT_TRUE(OpensBy(Controller, &gTestIoGuid, Rival).empty());
}

}  // namespace
}  // namespace drivermodeltest
