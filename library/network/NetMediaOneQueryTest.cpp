// The Shell's build of the media-state query: one reading answers, whatever the timeout.
#include <gtest/gtest.h>

#include "library/network/FakeNetwork.h"
#include "library/network/NetworkLib.h"

namespace {

// Queues EFI_NOT_READY followed by EFI_SUCCESS and queries with a ten-second timeout, so a build
// that polled would stall and report the second state; one read, no stall and EFI_NOT_READY show
// that this library target ignores the timeout.
TEST(NetMediaOneQueryTest, NotReadyIsTheAnswerOfTheOneReading) {
  fakenet::FakeBootServices Services;
  fakenet::FakeSnp Snp;
  fakenet::FakeAdapterInfo Aip;
  Aip.States = {EFI_NOT_READY, EFI_SUCCESS};
  int Tag = 0;
  EFI_HANDLE Nic = &Tag;
  Services.Install(Nic, gEfiSimpleNetworkProtocolGuid, &Snp.Protocol);
  Services.Install(Nic, gEfiAdapterInformationProtocolGuid, &Aip.Protocol);

  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetMediaStateQuery(Nic, 10 * NET_MEDIA_TIMEOUT_UNITS_PER_SECOND, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_NOT_READY);
  EXPECT_EQ(Aip.Reads, 1u);
  EXPECT_EQ(Services.StallCalls(), 0u);
}

}  // namespace
