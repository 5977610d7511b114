// The pointer fed by terminal mouse reports: movement from cell to cell in counts, the buttons,
// and one GetState for everything that came since the last.
#include <gtest/gtest.h>

#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost {
namespace {

class PointerReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    ASSERT_EQ(PointerInit(Device), EFI_SUCCESS);
    Device.ScreenSize = [this](unsigned &C, unsigned &R) {
      C = Columns;
      R = Rows;
    };
  }
  void TearDown() override {
    PointerClose(Device);
    testing::DeviceTablesShutdown();
  }
  PointerDevice Device;
  unsigned Columns = 80, Rows = 25;
};

TEST_F(PointerReportTest, ReportsBecomeStates) {
  using M = MouseReport;
  struct Step {
    std::vector<MouseReport> Reports;  // what came between two GetState calls
    EFI_STATUS Status;
    INT32 X, Y;
    BOOLEAN Left, Right;
  } Steps[] = {
      {{{M::Press, 0, 10, 5}}, EFI_SUCCESS, 0, 0, TRUE, FALSE},  // the first report only places the pointer
      {{{M::Motion, 0, 11, 5}, {M::Motion, 0, 13, 5}}, EFI_SUCCESS, 3 * 155, 0, TRUE, FALSE},
      {{{M::Release, 0, 13, 6}}, EFI_SUCCESS, 0, 496, FALSE, FALSE},
      {{}, EFI_NOT_READY, 0, 0, FALSE, FALSE},
      {{{M::Press, 2, 12, 6}}, EFI_SUCCESS, -155, 0, FALSE, TRUE},
      {{{M::Release, 3, 12, 6}}, EFI_SUCCESS, 0, 0, FALSE, FALSE},                          // the older form's release
      {{{M::Press, 1, 12, 6}, {M::Release, 1, 12, 6}}, EFI_NOT_READY, 0, 0, FALSE, FALSE},  // middle button
      {{{M::Wheel, 0, 12, 4}}, EFI_SUCCESS, 0, -2 * 496, FALSE, FALSE},
  };
  int Index = 0;
  for (const Step &S : Steps) {
    for (const MouseReport &Report : S.Reports) PointerReport(Device, Report);
    EFI_SIMPLE_POINTER_STATE State{};
    ASSERT_EQ(Device.Protocol.GetState(&Device.Protocol, &State), S.Status) << "step " << Index;
    if (S.Status == EFI_SUCCESS) {
      EXPECT_EQ(State.RelativeMovementX, S.X) << "step " << Index;
      EXPECT_EQ(State.RelativeMovementY, S.Y) << "step " << Index;
      EXPECT_EQ(State.LeftButton, S.Left) << "step " << Index;
      EXPECT_EQ(State.RightButton, S.Right) << "step " << Index;
    }
    Index++;
  }
}

TEST_F(PointerReportTest, CellsFollowTheTextMode) {
  Columns = 100;
  Rows = 31;
  PointerReport(Device, {MouseReport::Motion, 0, 1, 1});
  PointerReport(Device, {MouseReport::Motion, 0, 101, 32});
  EFI_SIMPLE_POINTER_STATE State;
  ASSERT_EQ(Device.Protocol.GetState(&Device.Protocol, &State), EFI_SUCCESS);
  EXPECT_EQ(State.RelativeMovementX, 248 * 50);  // across the screen: 50 mm
  EXPECT_EQ(State.RelativeMovementY, 248 * 50);
}

}  // namespace
}  // namespace kapuhost
