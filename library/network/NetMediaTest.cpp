// Network helpers against a fake handle database, adapter and adapter information protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/network/FakeNetwork.h"
#include "library/network/NetMediaInternal.h"
#include "library/network/NetworkLib.h"
#include "library/testing/TestSupport.h"

namespace {

using fakenet::FakeAdapterInfo;
using fakenet::FakeBootServices;
using fakenet::FakeSnp;
using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;

// Runs the media helpers against fakes and checks three things together: the returned status, the
// output value and the log of adapter calls, whose order shows how the adapter was driven. The
// fixture builds a small handle tree in which queries normally start at the child and have to
// reach the adapter on the NIC. Adapter information is installed on request, so a test that skips
// it exercises the route through the SNP. The polling cases use a second boot-services table per
// case to count stalls from zero, and the IPv6 cases at the end need no fixture.
constexpr UINT32 kUnicastBroadcast = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
constexpr UINT32 kWithMulticast = kUnicastBroadcast | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
// Timeouts count 100 ns units, so this is 10,000,000, which the polling code turns into 1,000,000
// microseconds of stalls.
constexpr UINT64 kSecond = NET_MEDIA_TIMEOUT_UNITS_PER_SECOND;

// A NIC handle carrying the SNP and a device path, and a service child below it whose path
// extends the NIC's.
class NetMediaTest : public ::testing::Test {
 protected:
  // Declared first, so gBS points at the fake table before the other members are built and is
  // restored after they are gone.
  FakeBootServices Services;
  FakeSnp Snp;
  FakeAdapterInfo Aip;
  // The integers are not read; their distinct addresses serve as unique handle values.
  int NicTag = 0, ChildTag = 0, StrayTag = 0;
  EFI_HANDLE Nic = &NicTag;
  EFI_HANDLE Child = &ChildTag;
  EFI_HANDLE Stray = &StrayTag;  // a handle with nothing on it
  std::vector<UINT8> NicPath = fakenet::DevicePathOf({1});
  // Starts with the same node as NicPath, which makes the NIC's path a prefix of this one.
  std::vector<UINT8> ChildPath = fakenet::DevicePathOf({1, 2});
  // Shares its second node with ChildPath but differs in the first, so the NIC's path is no prefix
  // of it.
  std::vector<UINT8> OtherPath = fakenet::DevicePathOf({3, 2});

  void SetUp() override {
    Services.Install(Nic, gEfiSimpleNetworkProtocolGuid, &Snp.Protocol);
    // The table is given the vector's own storage, so the path vectors must not be resized while a
    // test runs.
    Services.Install(Nic, gEfiDevicePathProtocolGuid, NicPath.data());
    Services.Install(Child, gEfiDevicePathProtocolGuid, ChildPath.data());
    // Stray has a path but no SNP along it, which separates a failed search from a handle that has
    // no path.
    Services.Install(Stray, gEfiDevicePathProtocolGuid, OtherPath.data());
  }
  // Runs after each fixture test, so a filter copy or media-state block left in the pool fails the
  // test that leaked it.
  void TearDown() override { EXPECT_EQ(LivePoolBlocks(), 0u); }

  // Installs on the NIC, not the child, so the protocol is found only if the query first resolves
  // the SNP handle.
  void UseAdapterInfo(std::vector<EFI_STATUS> States) {
    Services.Install(Nic, gEfiAdapterInformationProtocolGuid, &Aip.Protocol);
    Aip.States = std::move(States);
  }
};

TEST_F(NetMediaTest, SnpHandleIsTheHandleItselfOrTheOneItsPathLeadsTo) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Found = nullptr;
  EXPECT_EQ(NetSnpHandleOf(Nic, &Found), Nic);
  EXPECT_EQ(Found, &Snp.Protocol);

  Found = nullptr;
  EXPECT_EQ(NetSnpHandleOf(Child, &Found), Nic);
  EXPECT_EQ(Found, &Snp.Protocol);
  // The interface output is optional; NetMediaStateRead relies on this when it needs just the
  // handle.
  EXPECT_EQ(NetSnpHandleOf(Child, nullptr), Nic);

  // No SNP along the path, no path at all, no handle: NULL, and the output cleared.
  int NoPathTag = 0;
  for (EFI_HANDLE Handle : {Stray, (EFI_HANDLE)&NoPathTag, (EFI_HANDLE) nullptr}) {
    // Preset to a valid pointer so that the check for NULL below proves the output was written.
    Found = &Snp.Protocol;
    EXPECT_EQ(NetSnpHandleOf(Handle, &Found), nullptr);
    EXPECT_EQ(Found, nullptr);
  }
  EXPECT_EQ(NetDevicePathOfHandle(Child), (EFI_DEVICE_PATH_PROTOCOL *)ChildPath.data());
  EXPECT_EQ(NetDevicePathOfHandle(nullptr), nullptr);
}

TEST_F(NetMediaTest, DetectWithoutAdapterOrSupportTouchesNothing) {
  // 7 is neither TRUE nor FALSE, so a write to the output by a failing call would show.
  BOOLEAN Present = 7;
  EXPECT_EQ(NetMediaDetect(Stray, &Present), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetMediaDetect(Child, nullptr), EFI_INVALID_PARAMETER);

  Snp.Mode.MediaPresentSupported = FALSE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_UNSUPPORTED);
  EXPECT_EQ(Present, 7);
  // The support flag is tested before GetStatus, hence an empty log even though the adapter was
  // found.
  EXPECT_EQ(Snp.CallList(), "");
}

TEST_F(NetMediaTest, DetectAnswersFromTheModeWhenMediaIsReported) {
  Snp.Mode.State = EfiSimpleNetworkInitialized;
  Snp.Mode.MediaPresent = TRUE;
  BOOLEAN Present = FALSE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_SUCCESS);
  EXPECT_TRUE(Present);
  EXPECT_EQ(Snp.CallList(), "GetStatus");

  Snp.Calls.clear();
  // Mode still says media is present from the first half, yet a failed GetStatus must win over
  // that value.
  Snp.FailNext["GetStatus"] = {EFI_DEVICE_ERROR};
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_DEVICE_ERROR);
  EXPECT_EQ(Snp.CallList(), "GetStatus");

  // The queued failure has been used up, so GetStatus succeeds here and the error comes from the
  // default branch for a state outside the three handled ones.
  Snp.Mode.MediaPresent = FALSE;
  Snp.Mode.State = EfiSimpleNetworkMaxState;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_DEVICE_ERROR);
}

TEST_F(NetMediaTest, DetectOnStoppedOrStartedAdapterLeavesItAsFound) {
  struct Case {
    UINT32 State;
    BOOLEAN Cable;
    const char *Calls;
  };
  // A stopped adapter is started and stopped again; a started one is merely initialised and shut
  // down, because Shutdown already takes it back to started.
  const Case Cases[] = {
      {EfiSimpleNetworkStopped, TRUE, "GetStatus Start Initialize Shutdown Stop"},
      {EfiSimpleNetworkStopped, FALSE, "GetStatus Start Initialize Shutdown Stop"},
      {EfiSimpleNetworkStarted, TRUE, "GetStatus Initialize Shutdown"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Calls);
    Snp.Calls.clear();
    Snp.Mode.State = C.State;
    // Cleared for each case because media left over from the previous Initialize would end the
    // detection right after GetStatus.
    Snp.Mode.MediaPresent = FALSE;
    Snp.MediaAfterInitialize = C.Cable;
    // Starts as the opposite of the expected answer, so an output that was not written fails the
    // comparison.
    BOOLEAN Present = !C.Cable;
    EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_SUCCESS);
    EXPECT_EQ(Present, C.Cable);
    EXPECT_EQ(Snp.Mode.State, C.State);
    EXPECT_EQ(Snp.CallList(), C.Calls);
  }
}

TEST_F(NetMediaTest, DetectOnStoppedAdapterStopsItAgainAfterFailures) {
  BOOLEAN Present = 7;
  // Stop is called even though Start failed, and its own status is ignored in favour of Start's.
  Snp.FailNext["Start"] = {EFI_DEVICE_ERROR};
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_DEVICE_ERROR);
  EXPECT_EQ(Snp.CallList(), "GetStatus Start Stop");

  Snp.Calls.clear();
  // The adapter's EFI_NO_RESPONSE must come back as EFI_DEVICE_ERROR. Shutdown is skipped because
  // nothing was initialised, but Stop still has to undo the Start.
  Snp.FailNext["Initialize"] = {EFI_NO_RESPONSE};
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_DEVICE_ERROR);
  EXPECT_EQ(Snp.CallList(), "GetStatus Start Initialize Stop");
  EXPECT_EQ(Snp.Mode.State, (UINT32)EfiSimpleNetworkStopped);
  EXPECT_EQ(Present, 7);
}

TEST_F(NetMediaTest, DetectOnInitialisedAdapterRestartsItAndRestoresItsFilters) {
  Snp.Mode.State = EfiSimpleNetworkInitialized;
  // Restarting can lose the receive filters, so three distinct last bytes check both the content
  // and the order of the restored multicast list.
  Snp.SetFilters(kWithMulticast, {0x01, 0xFB, 0x16});
  Snp.MediaAfterInitialize = TRUE;
  BOOLEAN Present = FALSE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_SUCCESS);
  EXPECT_TRUE(Present);
  EXPECT_EQ(Snp.CallList(), "GetStatus Shutdown Stop Start Initialize ReceiveFilters");
  EXPECT_EQ(Snp.Mode.State, (UINT32)EfiSimpleNetworkInitialized);
  EXPECT_EQ(Snp.Mode.ReceiveFilterSetting, kWithMulticast);
  EXPECT_EQ(Snp.MulticastLastBytes(), (std::vector<UINT8>{0x01, 0xFB, 0x16}));

  // Without multicast addresses the list is reset rather than copied.
  Snp.Calls.clear();
  Snp.SetFilters(kUnicastBroadcast, {});
  // The first detection left this TRUE; without the reset the second would answer from the mode
  // and skip the restart.
  Snp.Mode.MediaPresent = FALSE;
  Snp.MediaAfterInitialize = FALSE;
  Present = TRUE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_SUCCESS);
  EXPECT_FALSE(Present);
  EXPECT_EQ(Snp.Mode.ReceiveFilterSetting, kUnicastBroadcast);
  EXPECT_TRUE(Snp.MulticastLastBytes().empty());
}

TEST_F(NetMediaTest, DetectOnInitialisedAdapterRecoversFromAFailedStep) {
  struct Case {
    const char *Member;
    const char *Calls;
  };
  // The recovery calls depend on the state the failed step left behind. A failed Shutdown leaves
  // the adapter initialised, so only the filters are reapplied; a failed Stop leaves it started,
  // so Initialize is added; a failed Start leaves it stopped, so Start and Initialize both run
  // again.
  const Case Cases[] = {
      {"Shutdown", "GetStatus Shutdown ReceiveFilters"},
      {"Stop", "GetStatus Shutdown Stop Initialize ReceiveFilters"},
      {"Start", "GetStatus Shutdown Stop Start Start Initialize ReceiveFilters"},
      {"Initialize", "GetStatus Shutdown Stop Start Initialize Initialize ReceiveFilters"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Member);
    Snp.Calls.clear();
    Snp.Mode.State = EfiSimpleNetworkInitialized;
    Snp.Mode.MediaPresent = FALSE;
    Snp.SetFilters(kWithMulticast, {0x01, 0x02});
    // Just one failure is queued, so the retry of the same member during recovery succeeds; the
    // status returned is still that of the original failure.
    Snp.FailNext[C.Member] = {EFI_DEVICE_ERROR};
    BOOLEAN Present = 7;
    EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_DEVICE_ERROR);
    // Media is stored only after a successful restart, and a reading made during recovery is not
    // reported.
    EXPECT_EQ(Present, 7);
    EXPECT_EQ(Snp.CallList(), C.Calls);
    EXPECT_EQ(Snp.Mode.State, (UINT32)EfiSimpleNetworkInitialized);
    EXPECT_EQ(Snp.Mode.ReceiveFilterSetting, kWithMulticast);
    EXPECT_EQ(Snp.MulticastLastBytes(), (std::vector<UINT8>{0x01, 0x02}));
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
  // A failing filter restore is the answer, after the media was read.
  Snp.Calls.clear();
  Snp.MediaAfterInitialize = TRUE;
  // The restart itself succeeds here, so the output is already set when the filter call fails;
  // callers can get an error together with a written value.
  Snp.FailNext["ReceiveFilters"] = {EFI_INVALID_PARAMETER};
  BOOLEAN Present = FALSE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Present);
}

TEST_F(NetMediaTest, DetectWithoutMemoryForTheFilterCopyLeavesTheAdapterAlone) {
  Snp.Mode.State = EfiSimpleNetworkInitialized;
  Snp.SetFilters(kWithMulticast, {0x05});
  // The filter list is copied before Shutdown, so running out of memory is noticed while the
  // adapter is still untouched and the log ends at GetStatus.
  testsupport::FailNextAllocations(1);
  BOOLEAN Present = 7;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Snp.CallList(), "GetStatus");
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"MCastFilter != ((void *) 0)"});
}

TEST_F(NetMediaTest, DetectNeverReadsPastTheModeFilterList) {
  Snp.Mode.State = EfiSimpleNetworkInitialized;
  Snp.SetFilters(kWithMulticast, std::vector<UINT8>(MAX_MCAST_FILTER_CNT, 0x07));
  // The count is cut to MAX_MCAST_FILTER_CNT before the copy is sized, so the restored list has
  // exactly that many entries.
  Snp.Mode.MCastFilterCount = 1000;  // a driver gone wrong
  BOOLEAN Present = FALSE;
  EXPECT_EQ(NetMediaDetect(Child, &Present), EFI_SUCCESS);
  EXPECT_EQ(Snp.MulticastLastBytes(), std::vector<UINT8>(MAX_MCAST_FILTER_CNT, 0x07));
}

TEST_F(NetMediaTest, StateComesFromTheAdapterInformationBlock) {
  for (EFI_STATUS State : {EFI_SUCCESS, EFI_NO_MEDIA}) {
    UseAdapterInfo({State});
    EFI_STATUS MediaState = EFI_ABORTED;
    EXPECT_EQ(NetMediaStateRead(Child, 0, TRUE, &MediaState), EFI_SUCCESS);
    EXPECT_EQ(MediaState, State);
  }
  // With a usable block the adapter itself is not called, not even for GetStatus.
  EXPECT_EQ(Snp.CallList(), "");
}

TEST_F(NetMediaTest, StateReadErrorsAreReturnedAndBlocksFreed) {
  UseAdapterInfo({EFI_SUCCESS});
  Aip.Answer = EFI_DEVICE_ERROR;
  for (bool WithBlock : {false, true}) {
    Aip.BlockWithError = WithBlock;
    EFI_STATUS MediaState = EFI_ABORTED;
    EXPECT_EQ(NetMediaStateRead(Child, 0, TRUE, &MediaState), EFI_DEVICE_ERROR);
    // The state is preset to EFI_SUCCESS before anything is read, so it means nothing unless the
    // returned status is a success too.
    EXPECT_EQ(MediaState, EFI_SUCCESS);
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
  // A block too small for the state is not read.
  Aip.Answer = EFI_SUCCESS;
  // Four bytes cannot hold an EFI_STATUS on a 64-bit target, so the read succeeds but is turned
  // into EFI_DEVICE_ERROR.
  Aip.BlockSize = 4;
  EFI_STATUS MediaState;
  EXPECT_EQ(NetMediaStateRead(Child, 0, TRUE, &MediaState), EFI_DEVICE_ERROR);
  // Of the read errors, only EFI_UNSUPPORTED leads to the SNP; EFI_DEVICE_ERROR is returned as it
  // is.
  EXPECT_EQ(Snp.CallList(), "");
}

TEST_F(NetMediaTest, StateFallsBackToTheAdapterWithoutAnInformationBlock) {
  // Adapter information is not installed yet, so the first query falls back because the protocol
  // lookup fails.
  Snp.Mode.State = EfiSimpleNetworkStarted;
  Snp.MediaAfterInitialize = FALSE;
  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetMediaStateRead(Child, kSecond, TRUE, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_NO_MEDIA);
  EXPECT_EQ(Snp.CallList(), "GetStatus Initialize Shutdown");

  UseAdapterInfo({EFI_SUCCESS});
  // Now the protocol exists but does not offer the block, which is the second way into the
  // fallback.
  Aip.Answer = EFI_UNSUPPORTED;
  Snp.Calls.clear();
  Snp.MediaAfterInitialize = TRUE;
  EXPECT_EQ(NetMediaStateRead(Child, kSecond, TRUE, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_SUCCESS);
  EXPECT_EQ(Snp.CallList(), "GetStatus Initialize Shutdown");

  // With neither source able to answer, the EFI_UNSUPPORTED of the SNP detection reaches the
  // caller.
  Snp.Mode.MediaPresentSupported = FALSE;
  EXPECT_EQ(NetMediaStateRead(Child, kSecond, TRUE, &MediaState), EFI_UNSUPPORTED);
}

TEST_F(NetMediaTest, StateNeedsAnAdapterAndSomewhereToPutTheAnswer) {
  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetMediaStateRead(Stray, 0, TRUE, &MediaState), EFI_INVALID_PARAMETER);
  // A null output is rejected first, then the state is preset, and only then is the adapter looked
  // up, so even this failure overwrites EFI_ABORTED.
  EXPECT_EQ(MediaState, EFI_SUCCESS);
  EXPECT_EQ(NetMediaStateRead(Child, 0, TRUE, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(NetMediaTest, NotReadyIsReadAgainEvery100MsWithinTheTimeout) {
  struct Case {
    const char *Name;
    UINT64 Timeout;
    BOOLEAN Wait;
    std::vector<EFI_STATUS> States;
    EFI_STATUS Result, State;
    unsigned Reads;
    UINT64 Stalled;  // microseconds
  };
  // One second gives a first read plus ten waits of 100 ms, so 11 reads. Ten extra units add a
  // last wait of (10 + 9) / 10 = 1 microsecond and a twelfth read. One unit less than a second is
  // below the polling minimum, so the first reading is returned as a success, still EFI_NOT_READY.
  const Case Cases[] = {
      {"settles", kSecond, TRUE, {EFI_NOT_READY, EFI_NOT_READY, EFI_NO_MEDIA}, EFI_SUCCESS, EFI_NO_MEDIA, 3, 200000},
      {"never settles", kSecond, TRUE, {EFI_NOT_READY}, EFI_TIMEOUT, EFI_NOT_READY, 11, 1000000},
      {"partial interval", kSecond + 10, TRUE, {EFI_NOT_READY}, EFI_TIMEOUT, EFI_NOT_READY, 12, 1000001},
      {"under a second", kSecond - 1, TRUE, {EFI_NOT_READY}, EFI_SUCCESS, EFI_NOT_READY, 1, 0},
      {"one query", 10 * kSecond, FALSE, {EFI_NOT_READY, EFI_SUCCESS}, EFI_SUCCESS, EFI_NOT_READY, 1, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Takes over gBS from the fixture's table for one iteration and gives it back at the end, so
    // stall counts start at zero for each case.
    FakeBootServices Clock;
    FakeAdapterInfo Info;
    Info.States = C.States;
    int Tag = 0;
    EFI_HANDLE Nic = &Tag;
    Clock.Install(Nic, gEfiSimpleNetworkProtocolGuid, &Snp.Protocol);
    Clock.Install(Nic, gEfiAdapterInformationProtocolGuid, &Info.Protocol);
    EFI_STATUS MediaState = EFI_ABORTED;
    EXPECT_EQ(NetMediaStateRead(Nic, C.Timeout, C.Wait, &MediaState), C.Result);
    EXPECT_EQ(MediaState, C.State);
    EXPECT_EQ(Info.Reads, C.Reads);
    // Each read after the first is preceded by exactly one stall, and a timeout is reported
    // without another stall.
    EXPECT_EQ(Clock.StallCalls(), C.Reads - 1);
    EXPECT_EQ(Clock.StalledMicroseconds(), C.Stalled);
  }
}

// Holds only when linked with a library target that sets NET_MEDIA_WAIT_WHILE_NOT_READY to true;
// the second read shows that the setting reached the polling loop.
TEST_F(NetMediaTest, QueryOfThisBuildWaitsWhileNotReady) {
  UseAdapterInfo({EFI_NOT_READY, EFI_SUCCESS});
  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetMediaStateQuery(Child, 2 * kSecond, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_SUCCESS);
  EXPECT_EQ(Aip.Reads, 2u);
}

TEST(Ip6AddressTest, LinkLocalAndUnspecified) {
  struct Case {
    EFI_IPv6_ADDRESS Address;
    bool LinkLocal, Unspecified;
  };
  // Bytes not listed are zero, so {0xFE, 0x80} is FE80:: in full. The near misses each break one
  // part of the prefix: a nonzero byte 2, a nonzero byte 7, or a different second byte.
  const Case Cases[] = {
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55}}, true, false},
      {{{0xFE, 0x80}}, true, false},
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 1}}, false, false},  // FE80:0:0:1::
      {{{0xFE, 0x80, 1}}, false, false},
      {{{0xFE, 0xC0}}, false, false},
      {{{0x20, 0x01, 0x0D, 0xB8}}, false, false},
      {{{}}, false, true},
      {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, false, false},  // ::1
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Ip6AddrIsLinkLocal(&C.Address) != FALSE, C.LinkLocal);
    EXPECT_EQ(Ip6AddrIsUnspecified(&C.Address) != FALSE, C.Unspecified);
  }
  // Checked before the null calls, so the two assertions expected below can come only from those.
  EXPECT_TRUE(AssertDescriptions().empty());
  EXPECT_FALSE(Ip6AddrIsLinkLocal(nullptr));
  EXPECT_FALSE(Ip6AddrIsUnspecified(nullptr));
  EXPECT_EQ(AssertDescriptions(), (std::vector<std::string>{"Ip6 != ((void *) 0)", "Ip6 != ((void *) 0)"}));
}

}  // namespace
