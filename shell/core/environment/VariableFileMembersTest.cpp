#include <gtest/gtest.h>

#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/environment/FakeVariableStore.h"
#include "shell/core/environment/ShellEnvironment.h"

namespace {

using shelltest::EnvironmentTest;
using testsupport::LivePoolBlocks;

class VariableFileMembersTest : public EnvironmentTest {
 protected:
  // A pool record as the shell's file kinds make it for ">v" Name.
  EFI_FILE_PROTOCOL *Open(const std::u16string &Name, bool Volatile) {
    UINTN Size = offsetof(SHELL_VARIABLE_FILE, Name) + (Name.size() + 1) * sizeof(CHAR16);
    SHELL_VARIABLE_FILE *File = (SHELL_VARIABLE_FILE *)PoolAllocateZeroed(Size);
    File->Revision = EFI_FILE_PROTOCOL_REVISION;
    File->Write = Volatile ? VariableFileWriteVolatile : VariableFileWriteNonVolatile;
    File->Close = VariableFileClose;
    File->Delete = VariableFileDelete;
    MemCopy(File->Name, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
    return (EFI_FILE_PROTOCOL *)File;
  }

  EFI_STATUS Write(EFI_FILE_PROTOCOL *File, const std::u16string &Text) {
    UINTN Size = Text.size() * sizeof(CHAR16);
    EFI_STATUS Status = File->Write(File, &Size, (VOID *)Text.data());
    EXPECT_EQ(Size, Text.size() * sizeof(CHAR16));  // the caller's size is left alone
    return Status;
  }
};

TEST_F(VariableFileMembersTest, RedirectedOutputAppendsAndCloseDropsOneLineEnd) {
  EFI_FILE_PROTOCOL *First = Open(u"out", true);
  EXPECT_EQ(Write(First, u"one\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Write(First, u"two\r\n"), EFI_SUCCESS);
  EXPECT_EQ(*Store.Value(u"out"), u"one\r\ntwo\r\n");
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_EQ(First->Close(First), EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "out=one\\r\\ntwo/2");
  EXPECT_EQ(CacheText(), StoreText());

  // A second redirection appends to what the first left.
  EFI_FILE_PROTOCOL *Second = Open(u"out", true);
  EXPECT_EQ(Write(Second, u"three\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Second->Close(Second), EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "out=one\\r\\ntwothree/2");
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_EQ(LivePoolBlocks(), 3u);  // only the cache node (record, name, value) remains
}

TEST_F(VariableFileMembersTest, CloseTrimsOnlyAWholeTrailingLineEnd) {
  struct Case {
    std::u16string Value, AfterClose;
    UINT32 Attributes;
  } Cases[] = {
      {u"x\r\n\r\n", u"x\r\n", SHELL_VARIABLE_NON_VOLATILE},
      {u"x\n", u"x\n", SHELL_VARIABLE_VOLATILE},
      {u"x\r", u"x\r", SHELL_VARIABLE_VOLATILE},
      {u"\n", u"\n", SHELL_VARIABLE_VOLATILE},
      {u"\r\n", u"", SHELL_VARIABLE_NON_VOLATILE},  // nothing left: deleted
  };
  for (const Case &One : Cases) {
    Store.Put(u"v", One.Value, One.Attributes);
    EFI_FILE_PROTOCOL *File = Open(u"v", One.Attributes == SHELL_VARIABLE_VOLATILE);
    EXPECT_EQ(File->Close(File), EFI_SUCCESS) << testsupport::Narrow(One.Value);
    if (One.AfterClose.empty()) {
      EXPECT_EQ(Store.Find(u"v"), nullptr);
      EXPECT_EQ(CacheText(), "");
    } else {
      EXPECT_EQ(*Store.Value(u"v"), One.AfterClose);
      EXPECT_EQ(Store.Find(u"v")->Attributes, One.Attributes);  // its own volatility
      EXPECT_EQ(CacheText(), StoreText());
    }
  }
}

TEST_F(VariableFileMembersTest, FailuresKeepStoreAndCacheTogether) {
  // A non-volatile variable written through its own kind of file stays non-volatile.
  Store.Put(u"nv", u"a", SHELL_VARIABLE_NON_VOLATILE);
  LoadShellVariableList(&mShellVariableCache);
  EFI_FILE_PROTOCOL *File = Open(u"nv", false);
  EXPECT_EQ(Write(File, u"b"), EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "nv=ab/3");

  // A refused write changes neither.
  Store.FailWrites(u"nv", EFI_VOLUME_FULL);
  EXPECT_EQ(Write(File, u"c"), EFI_VOLUME_FULL);
  Store.FailWrites(u"", EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "nv=ab/3");
  EXPECT_EQ(CacheText(), StoreText());

  // Writing nothing changes nothing; bad arguments are refused.
  EXPECT_EQ(Write(File, u""), EFI_SUCCESS);
  EXPECT_EQ(Store.SetCalls, 2u);
  UINTN Size = 2;
  EXPECT_EQ(File->Write(File, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(File->Write(File, nullptr, (VOID *)u"x"), EFI_INVALID_PARAMETER);

  // The variable vanished behind the file's back: the close says so, frees the record and
  // forgets the cached value.
  StoreShellVariableData(u"nv", nullptr, 0, 0);
  CacheShellVariable(u"nv", u"stale", 12, SHELL_VARIABLE_NON_VOLATILE);
  EXPECT_EQ(File->Close(File), EFI_NOT_FOUND);
  EXPECT_EQ(CacheText(), "");

  // Without its volatility the record stays open for another try.
  Store.Put(u"odd", u"1\r\n", SHELL_VARIABLE_VOLATILE);
  Store.FailReads(u"odd", EFI_DEVICE_ERROR);
  File = Open(u"odd", true);
  EXPECT_EQ(File->Close(File), EFI_DEVICE_ERROR);
  Store.FailReads(u"", EFI_SUCCESS);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(*Store.Value(u"odd"), u"1");
  EXPECT_EQ(VariableFileClose(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableFileMembersTest, DeleteRemovesTheVariableAndReportsSuccess) {
  EFI_FILE_PROTOCOL *File = Open(u"gone", true);
  EXPECT_EQ(Write(File, u"data"), EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "gone=data/2");
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_EQ(Store.Find(u"gone"), nullptr);
  EXPECT_EQ(CacheText(), "");

  File = Open(u"never", true);  // nothing to delete is no failure
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_EQ(VariableFileDelete(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
