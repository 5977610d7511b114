// Handle numbers against the kapu-host handle database.
#include <gtest/gtest.h>

#include <vector>

#include "library/testing/TestSupport.h"
#include "shell/core/handle-parsing/HandleParsingFixture.h"

namespace {

using handleparsingtest::HandleParsingTest;

// Checks that handles and their numbers convert both ways, that the first conversion numbers the
// existing handles, and that a number is not given out again once its handle is gone. The cases
// create handles through the fixture, take the boot services' own list as the expected order, and
// uninstall a protocol to make a handle vanish. The numbering is global state that the fixture
// empties around a test, so a case starts with nothing numbered.
class HandleIndexTest : public HandleParsingTest {
 protected:
  std::vector<EFI_HANDLE> AllHandlesNow() {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    EXPECT_EQ(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Buffer), EFI_SUCCESS);
    // Copied out first, because the buffer belongs to the caller and is freed on the next line.
    std::vector<EFI_HANDLE> Result(Buffer, Buffer + Count);
    Bs->FreePool(Buffer);
    return Result;
  }
  VOID Uninstall(EFI_HANDLE Handle, UINT8 Number) {
    // A handle disappears with its last protocol, so this leaves the caller with a dead handle
    // value. The interface passed here has to be the pointer that was installed.
    ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &Guids[Number], &Guids[Number]), EFI_SUCCESS);
  }
};

TEST_F(HandleIndexTest, FirstConversionNumbersHandlesInBufferOrderAndLaterOnesFollow) {
  NewHandle(1);
  NewHandle(2);
  std::vector<EFI_HANDLE> Existing = AllHandlesNow();
  // The two new handles and the image's own.
  ASSERT_GE(Existing.size(), 3u);
  // Asking for the last one first still numbers them all in buffer order.
  EXPECT_EQ(IndexFromHandle(Existing.back()), Existing.size());
  for (size_t Position = 0; Position < Existing.size(); Position++) {
    EXPECT_EQ(IndexFromHandle(Existing[Position]), Position + 1);
    EXPECT_EQ(HandleFromIndex(Position + 1), Existing[Position]);
  }
  // With three existing handles they hold 1 to 3, and Later must become 4.
  UINTN Next = Existing.size() + 1;
  EFI_HANDLE Later = NewHandle(3);
  EXPECT_EQ(HandleFromIndex(Next), nullptr);  // not met yet
  EXPECT_EQ(IndexFromHandle(Later), Next);
  EXPECT_EQ(IndexFromHandle(Later), Next);
  EXPECT_EQ(HandleFromIndex(Next), Later);
  EXPECT_EQ(HandleFromIndex(0), nullptr);
  EXPECT_EQ(HandleFromIndex(Next + 1), nullptr);
  EXPECT_EQ(HandleFromIndex(~(UINTN)0), nullptr);
  EXPECT_EQ(IndexFromHandle(nullptr), 0u);
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

TEST_F(HandleIndexTest, NumbersOfVanishedHandlesAreNeverReused) {
  EFI_HANDLE First = NewHandle(1);
  EFI_HANDLE Second = NewHandle(2);
  UINTN FirstNumber = IndexFromHandle(First);
  UINTN SecondNumber = IndexFromHandle(Second);
  ASSERT_NE(FirstNumber, 0u);
  ASSERT_NE(SecondNumber, 0u);
  // Read after both conversions, so it is the number the next unknown handle will get.
  UINTN Next = NextHandleIndex;

  // Found dead through its number, then through its value.
  Uninstall(First, 1);
  EXPECT_EQ(HandleFromIndex(FirstNumber), nullptr);
  EXPECT_EQ(IndexFromHandle(First), 0u);
  // Found dead through its value first: the entry goes, and the number stays unused.
  Uninstall(Second, 2);
  EXPECT_EQ(IndexFromHandle(Second), 0u);
  EXPECT_EQ(HandleFromIndex(SecondNumber), nullptr);

  EFI_HANDLE Fresh = NewHandle(4);
  // Two lower numbers have no live handle by now, yet the new handle takes the next unused one.
  EXPECT_EQ(IndexFromHandle(Fresh), Next);
  EXPECT_EQ(HandleFromIndex(FirstNumber), nullptr);
  EXPECT_EQ(HandleFromIndex(SecondNumber), nullptr);
}

TEST_F(HandleIndexTest, RefreshRenumbersFromOne) {
  NewHandle(1);
  std::vector<EFI_HANDLE> Existing = AllHandlesNow();
  ASSERT_EQ(RefreshHandleIndexList(), EFI_SUCCESS);
  // Numbers run from 1 to N, so N + 1 is next.
  EXPECT_EQ(NextHandleIndex, Existing.size() + 1);
  EXPECT_EQ(HandleFromIndex(1), Existing.front());
  ASSERT_EQ(RefreshHandleIndexList(), EFI_SUCCESS);  // twice: the old entries are freed, not leaked
  EXPECT_EQ(NextHandleIndex, Existing.size() + 1);
}

}  // namespace
