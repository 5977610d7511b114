/*
 * Exercises the PPI database through the install, reinstall, locate and notify services, against a
 * foundation started over a volume built with no files. The test fixture gives every case its own
 * running foundation, while the log of notifications is global and has to be emptied before each
 * case. The database holds pointers to the callers' descriptors, so results are compared by
 * address and descriptor lists must stay in place while in use. Counts and capacities are read
 * straight from the foundation record to see rollback and growth, which the services do not
 * report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FoundationTestSupport.h"
#include "library/testing/TestSupport.h"

using namespace foundationtest;

namespace {

// Notify functions are plain function pointers without a context argument, so calls are logged in
// a global, in the order in which they happen.
std::vector<std::pair<EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *>> gCalls;

EFI_STATUS EFIAPI RecordNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *Notify, VOID *Ppi) {
  gCalls.push_back({Notify, Ppi});
  return EFI_SUCCESS;
}

class PpiDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  Foundation Boot{BuildVolume({})};
  EFI_GUID GuidA = MakeGuid(0xA);
  EFI_GUID GuidB = MakeGuid(0xB);
  // Their addresses serve as interfaces; the tests compare pointers and do not read the values.
  int InterfaceA1 = 1, InterfaceA2 = 2, InterfaceB = 3;
};

TEST_F(PpiDatabaseTest, BadDescriptorLeavesDatabaseUnchangedAndRunsNoNotify) {
  ASSERT_TRUE(Boot.Started);
  EFI_PEI_NOTIFY_DESCRIPTOR Notify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                      &GuidA, RecordNotify};
  ASSERT_EQ(PeiNotifyPpi(Boot.Services(), &Notify), EFI_SUCCESS);
  UINTN Before = Boot.Record.PpiDatabase.Ppis.Count;
  // The first entry is valid and does not end the list, so the install has to accept it before it
  // meets the bad second one.
  EFI_PEI_PPI_DESCRIPTOR List[2] = {Descriptor(&GuidA, &InterfaceA1, false), {0, &GuidB, &InterfaceB}};
  List[1].Flags = EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;  // no PPI flag
  EXPECT_EQ(PeiInstallPpi(Boot.Services(), List), EFI_INVALID_PARAMETER);
  // An unchanged count shows that the accepted first entry was taken out again, and the failed
  // lookup below confirms it for GuidA.
  EXPECT_EQ(Boot.Record.PpiDatabase.Ppis.Count, Before);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(PeiLocatePpi(Boot.Services(), &GuidA, 0, nullptr, nullptr), EFI_NOT_FOUND);
}

TEST_F(PpiDatabaseTest, CallbackRunsAtOnceDispatchRunsOncePerPairBetweenModules) {
  EFI_PEI_PPI_DESCRIPTOR Ppi = Descriptor(&GuidA, &InterfaceA1);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Ppi), EFI_SUCCESS);
  // One call registers both entries, since just the second carries the terminate flag.
  EFI_PEI_NOTIFY_DESCRIPTOR Notifies[2] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &GuidA, RecordNotify},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, RecordNotify}};
  ASSERT_EQ(PeiNotifyPpi(Boot.Services(), Notifies), EFI_SUCCESS);
  // The PPI was installed before the registration, yet the callback entry still fires for it
  // inside PeiNotifyPpi. The dispatch entry stays silent until pending notifies are processed.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].first, &Notifies[0]);
  EXPECT_EQ(gCalls[0].second, &InterfaceA1);

  DispatchPendingNotifies(&Boot.Record);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].first, &Notifies[1]);

  // A second installation reaches both kinds once; repeated passes add nothing.
  EFI_PEI_PPI_DESCRIPTOR Second = Descriptor(&GuidA, &InterfaceA2);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Second), EFI_SUCCESS);
  DispatchPendingNotifies(&Boot.Record);
  DispatchPendingNotifies(&Boot.Record);
  // Two earlier calls, plus the callback during the install, plus one dispatch call in the first
  // pass give 4; the second pass adds 0.
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[2].first, &Notifies[0]);
  EXPECT_EQ(gCalls[3].first, &Notifies[1]);
  EXPECT_EQ(gCalls[3].second, &InterfaceA2);
}

TEST_F(PpiDatabaseTest, LocateByInstanceAndReinstall) {
  // Two PPIs under one GUID are told apart by instance number, counted from 0 in the order of
  // installation.
  EFI_PEI_PPI_DESCRIPTOR List[2] = {Descriptor(&GuidA, &InterfaceA1, false), Descriptor(&GuidA, &InterfaceA2)};
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), List), EFI_SUCCESS);
  VOID *Found = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *FoundDescriptor = nullptr;
  ASSERT_EQ(PeiLocatePpi(Boot.Services(), &GuidA, 1, &FoundDescriptor, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &InterfaceA2);
  EXPECT_EQ(FoundDescriptor, &List[1]);
  // Instances 0 and 1 exist, so 2 is the first number past the end.
  EXPECT_EQ(PeiLocatePpi(Boot.Services(), &GuidA, 2, nullptr, &Found), EFI_NOT_FOUND);

  // This descriptor is not installed at any point, so there is no entry for the reinstall to
  // replace.
  EFI_PEI_PPI_DESCRIPTOR Never = Descriptor(&GuidB, &InterfaceB);
  EFI_PEI_PPI_DESCRIPTOR Replacement = Descriptor(&GuidA, &InterfaceB);
  EXPECT_EQ(PeiReInstallPpi(Boot.Services(), &Never, &Replacement), EFI_NOT_FOUND);
  EFI_PEI_NOTIFY_DESCRIPTOR Notify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                      &GuidA, RecordNotify};
  ASSERT_EQ(PeiNotifyPpi(Boot.Services(), &Notify), EFI_SUCCESS);
  // Registration already fires for the GuidA PPIs present at that time. Clearing the log makes the
  // count below cover the reinstall alone.
  gCalls.clear();
  ASSERT_EQ(PeiReInstallPpi(Boot.Services(), &List[0], &Replacement), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].second, &InterfaceB);
  // The replacement takes over the position of List[0], so instance 0 now yields InterfaceB.
  ASSERT_EQ(PeiLocatePpi(Boot.Services(), &GuidA, 0, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &InterfaceB);
}

TEST_F(PpiDatabaseTest, NotifyWithoutKindIsRefusedAndRolledBack) {
  EFI_PEI_NOTIFY_DESCRIPTOR Notifies[2] = {{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &GuidA, RecordNotify},
                                           {EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, RecordNotify}};
  // The first entry is a valid callback notify and the second names no kind. The count taken here
  // shows whether the first was withdrawn when the second was refused.
  UINTN Before = Boot.Record.PpiDatabase.CallbackNotifies.Count;
  EXPECT_EQ(PeiNotifyPpi(Boot.Services(), Notifies), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Boot.Record.PpiDatabase.CallbackNotifies.Count, Before);
}

TEST_F(PpiDatabaseTest, ArrayGrowsInSteps) {
  // All descriptors are created up front because the database keeps their addresses; a vector that
  // grew during the loop would move them.
  std::vector<EFI_PEI_PPI_DESCRIPTOR> Many(70, Descriptor(&GuidB, &InterfaceB));
  UINTN Installed = Boot.Record.PpiDatabase.Ppis.Count;
  EXPECT_EQ(Boot.Record.PpiDatabase.Ppis.Capacity, 64u);
  // Starting at the number already present brings the total to exactly 65, one more than the first
  // capacity. With 3 present, for example, indexes 3 to 64 add 62 entries.
  for (UINTN Index = Installed; Index < 65; Index++) {
    ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Many[Index]), EFI_SUCCESS);
  }
  EXPECT_EQ(Boot.Record.PpiDatabase.Ppis.Capacity, 128u);
  VOID *Found = nullptr;
  // This PPI was installed while the foundation started, so finding it shows that growth kept the
  // old entries.
  EXPECT_EQ(PeiLocatePpi(Boot.Services(), &gEfiFirmwareFileSystem2Guid, 0, nullptr, &Found), EFI_SUCCESS);
}

}  // namespace
