/*
 * Runs the file wrappers and the directory walk against FakeFile, a protocol instance in memory
 * that logs its calls and can be told to fail. The wrapper tests compare statuses, arguments and
 * the call log; the walk tests mostly go through List, which repeats the loop a caller would
 * write. Failures are scripted in two ways: statuses set on the fake, and pool allocations made to
 * fail through testsupport. Many cases end by counting live pool blocks, because the helpers hand
 * over or free buffers and a wrong path would show as a leak.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;

// A file or directory in memory. A directory reads its entries one per Read, an empty read
// at the end; SetPosition(0) rewinds it.
struct FakeFile : EFI_FILE_PROTOCOL {
  struct Entry {
    std::u16string Name;
    UINT64 Attribute;
    UINT64 Size;
  };

  // The base is zeroed first, so protocol members not set below stay null. The lambdas capture
  // nothing, which lets them convert to the plain function pointers of the protocol; they reach
  // the object's state through This.
  explicit FakeFile(bool Directory, std::u16string FileName = u"", UINT64 FileSize = 0)
      : EFI_FILE_PROTOCOL{}, IsDirectory(Directory), Name(std::move(FileName)), Size(FileSize) {
    Revision = EFI_FILE_PROTOCOL_REVISION;
    Close = [](EFI_FILE_PROTOCOL *This) EFIAPI { return Of(This)->Log("Close"); };
    Delete = [](EFI_FILE_PROTOCOL *This) EFIAPI { return Of(This)->Log("Delete"); };
    Flush = [](EFI_FILE_PROTOCOL *This) EFIAPI { return Of(This)->Log("Flush"); };
    Read = ReadMember;
    Write = [](EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) EFIAPI {
      Of(This)->Written.assign((const char *)Buffer, *BufferSize);
      return Of(This)->Log("Write");
    };
    GetPosition = [](EFI_FILE_PROTOCOL *This, UINT64 *Position) EFIAPI {
      *Position = Of(This)->Position;
      return Of(This)->Log("GetPosition");
    };
    SetPosition = [](EFI_FILE_PROTOCOL *This, UINT64 Position) EFIAPI {
      Of(This)->Position = Position;
      // Only position 0 rewinds the entries; other positions are stored and leave the listing
      // where it was.
      if (Position == 0) {
        Of(This)->NextEntry = 0;
      }
      return Of(This)->Log("SetPosition");
    };
    GetInfo = GetInfoMember;
    SetInfo = [](EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN BufferSize, VOID *Buffer) EFIAPI {
      Of(This)->SetInfoSize = BufferSize;
      Of(This)->SetInfoGuidMatches = std::memcmp(Type, &gEfiFileInfoGuid, sizeof(EFI_GUID)) == 0;
      return Of(This)->Log("SetInfo");
    };
  }

  // The cast holds because each This in these tests points at the base part of a FakeFile.
  static FakeFile *Of(EFI_FILE_PROTOCOL *This) { return static_cast<FakeFile *>(This); }

  // Notes the call and gives the status scripted for that member, or success. Write, SetInfo and
  // the position members do their work before calling it, so a scripted failure does not undo what
  // they recorded.
  EFI_STATUS Log(const std::string &Member) {
    Calls.push_back(Member);
    auto It = Fail.find(Member);
    return It == Fail.end() ? EFI_SUCCESS : It->second;
  }

  // Builds the bytes of an information record: the 80-byte fixed part, the name and its
  // terminator. For a.txt that is 80 + 6 * 2 = 92, and Size holds the same number.
  static std::vector<UINT8> Record(const std::u16string &Name, UINT64 Attribute, UINT64 FileSize) {
    std::vector<UINT8> Data(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16), 0);
    EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Data.data();
    Info->Size = Data.size();
    Info->FileSize = FileSize;
    Info->Attribute = Attribute;
    std::memcpy(Info->FileName, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
    return Data;
  }

  // Copies Data when it fits, else reports the size it needs.
  static EFI_STATUS Reply(const std::vector<UINT8> &Data, UINTN *BufferSize, VOID *Buffer) {
    if (*BufferSize < Data.size()) {
      *BufferSize = Data.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Buffer, Data.data(), Data.size());
    *BufferSize = Data.size();
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI ReadMember(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
    FakeFile *Self = Of(This);
    EFI_STATUS Status = Self->Log("Read");
    // A scripted Read failure counts only from FailReadFromEntry on, so earlier entries can be
    // delivered first; the default 0 fails from the start.
    if (EFI_ERROR(Status) && Self->NextEntry >= Self->FailReadFromEntry) {
      return Status;
    }
    // A plain file yields no data here: it answers like a finished directory, with success and
    // size 0.
    if (!Self->IsDirectory || Self->NextEntry >= Self->Entries.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    const Entry &Next = Self->Entries[Self->NextEntry];
    Status = Reply(Record(Next.Name, Next.Attribute, Next.Size), BufferSize, Buffer);
    // An entry that did not fit stays current, so reading again meets the same entry.
    if (!EFI_ERROR(Status)) {
      Self->NextEntry++;
    }
    return Status;
  }

  static EFI_STATUS EFIAPI GetInfoMember(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize,
                                         VOID *Buffer) {
    FakeFile *Self = Of(This);
    // Logged without Log, so an entry for GetInfo in Fail has no effect; SizeQueryStatus and
    // InfoReadStatus script this member instead.
    Self->Calls.push_back("GetInfo");
    // A size of 0 marks the size query and a non-zero one the read, the two steps of
    // FileOpGetInfo.
    if (*BufferSize == 0 && Self->SizeQueryStatus != EFI_BUFFER_TOO_SMALL) {
      return Self->SizeQueryStatus;
    }
    if (*BufferSize != 0 && EFI_ERROR(Self->InfoReadStatus)) {
      return Self->InfoReadStatus;
    }
    std::vector<UINT8> Data = Record(Self->Name, Self->IsDirectory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE, Self->Size);
    // Armed during the read, when the record's own buffer already exists, so the next allocation
    // to fail is the entry buffer of FileOpFirstEntry.
    if (*BufferSize != 0 && Self->FailAllocationAfterInfo) {
      testsupport::FailNextAllocations(1);
    }
    if (Self->ShortInfo) {
      Data.resize(8);  // a broken driver that answers with less than a record
    }
    return Reply(Data, BufferSize, Buffer);
  }

  bool IsDirectory;
  std::u16string Name;
  UINT64 Size;
  UINT64 Position = 0;
  std::vector<Entry> Entries;
  size_t NextEntry = 0;
  size_t FailReadFromEntry = 0;  // with Fail["Read"]: reads fail from this entry on
  EFI_STATUS SizeQueryStatus = EFI_BUFFER_TOO_SMALL;
  EFI_STATUS InfoReadStatus = EFI_SUCCESS;
  bool ShortInfo = false;
  bool FailAllocationAfterInfo = false;  // the allocation after the next information read fails
  std::map<std::string, EFI_STATUS> Fail;
  std::vector<std::string> Calls;
  std::string Written;
  UINTN SetInfoSize = 0;
  bool SetInfoGuidMatches = false;
};

TEST(FileOps, NullHandlesAndArgumentsAreRejected) {
  FakeFile File(false);
  UINTN Size = 0;
  UINT64 Position = 0;
  EFI_FILE_INFO Info = {};
  // Each call has one null argument and otherwise valid ones, so the status can come only from the
  // guard under test.
  std::vector<std::function<EFI_STATUS()>> Calls = {
      [] { return FileOpFlush(nullptr); },
      [] { return FileOpClose(nullptr); },
      [] { return FileOpDelete(nullptr); },
      [&] { return FileOpRead(nullptr, &Size, &Info); },
      [&] { return FileOpWrite(nullptr, &Size, &Info); },
      [&] { return FileOpGetPosition(nullptr, &Position); },
      [&] { return FileOpGetPosition(&File, nullptr); },
      [] { return FileOpSetPosition(nullptr, 0); },
      [&] { return FileOpSetInfo(nullptr, &Info); },
      [&] { return FileOpSetInfo(&File, nullptr); },
      [&] { return FileOpGetSize(nullptr, &Position); },
      [&] { return FileOpGetSize(&File, nullptr); },
      [] { return FileOpIsDirectory(nullptr); },
  };
  for (size_t Index = 0; Index < Calls.size(); Index++) {
    EXPECT_EQ(Calls[Index](), EFI_INVALID_PARAMETER) << "call " << Index;
  }
  EXPECT_EQ(FileOpGetInfo(nullptr), nullptr);
  // The guards must act before the file is touched, not pass on an error from it.
  EXPECT_TRUE(File.Calls.empty());
}

TEST(FileOps, WrappersPassArgumentsAndStatusesThrough) {
  FakeFile File(false, u"a.txt", 5);
  File.Fail["Flush"] = EFI_DEVICE_ERROR;
  // A warning is not an error to EFI_ERROR, and it too must come back unchanged.
  File.Fail["Delete"] = EFI_WARN_DELETE_FAILURE;
  EXPECT_EQ(FileOpFlush(&File), EFI_DEVICE_ERROR);
  EXPECT_EQ(FileOpDelete(&File), EFI_WARN_DELETE_FAILURE);
  EXPECT_EQ(FileOpClose(&File), EFI_SUCCESS);

  char Text[] = "hello";
  UINTN Size = 5;
  EXPECT_EQ(FileOpWrite(&File, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(File.Written, "hello");
  EXPECT_EQ(FileOpSetPosition(&File, 3), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ(FileOpGetPosition(&File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 3u);

  // The record carries its length in Size, which is where the expected buffer size comes from.
  std::vector<UINT8> Record = FakeFile::Record(u"b.txt", 0, 9);
  EXPECT_EQ(FileOpSetInfo(&File, (EFI_FILE_INFO *)Record.data()), EFI_SUCCESS);
  EXPECT_EQ(File.SetInfoSize, Record.size());
  EXPECT_TRUE(File.SetInfoGuidMatches);
  EXPECT_EQ(File.Calls,
            (std::vector<std::string>{"Flush", "Delete", "Close", "Write", "SetPosition", "GetPosition", "SetInfo"}));
}

TEST(FileOps, InformationSizeAndKind) {
  FakeFile File(false, u"kernel.efi", 12345);
  FakeFile Directory(true, u"efi");
  EFI_FILE_INFO *Info = FileOpGetInfo(&File);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(Info->FileName), u"kernel.efi");
  EXPECT_EQ(Info->FileSize, 12345u);
  PoolFree(Info);

  UINT64 Size = 0;
  EXPECT_EQ(FileOpGetSize(&File, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 12345u);
  EXPECT_EQ(FileOpIsDirectory(&File), EFI_NOT_FOUND);
  EXPECT_EQ(FileOpIsDirectory(&Directory), EFI_SUCCESS);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(FileOps, UnreadableInformation) {
  struct Case {
    const char *Name;
    EFI_STATUS SizeQuery, Read;
    unsigned FailingAllocations;
  } Cases[] = {
      {"size query answers success", EFI_SUCCESS, EFI_SUCCESS, 0},
      {"size query fails", EFI_DEVICE_ERROR, EFI_SUCCESS, 0},
      {"read fails", EFI_BUFFER_TOO_SMALL, EFI_VOLUME_CORRUPTED, 0},
      {"no memory", EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, 1},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    FakeFile File(true, u"dir", 1);
    File.SizeQueryStatus = One.SizeQuery;
    File.InfoReadStatus = One.Read;
    testsupport::FailNextAllocations(One.FailingAllocations);
    EXPECT_EQ(FileOpGetInfo(&File), nullptr);
    // Set again before each call, since the call before it used up the single failure.
    testsupport::FailNextAllocations(One.FailingAllocations);
    UINT64 Size = 99;
    EXPECT_EQ(FileOpGetSize(&File, &Size), EFI_DEVICE_ERROR);
    // The marker 99 shows that a failed call leaves the output alone.
    EXPECT_EQ(Size, 99u);
    testsupport::FailNextAllocations(One.FailingAllocations);
    EXPECT_EQ(FileOpIsDirectory(&File), EFI_INVALID_PARAMETER);
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
}

// The driver reports 8 bytes and delivers 8. The buffer is still 82 bytes and zeroed, so the
// attribute and the name, which lie beyond byte 8, read as zero and empty.
TEST(FileOps, ShortInformationStillReadsAsARecord) {
  FakeFile Directory(true, u"dir");
  Directory.ShortInfo = true;
  EFI_FILE_INFO *Info = FileOpGetInfo(&Directory);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->Attribute, 0u);
  EXPECT_EQ(Info->FileName[0], 0);
  PoolFree(Info);
}

// Walks the directory with the loop of the header; the names seen and the final status.
struct Listing {
  std::vector<std::u16string> Names;
  EFI_STATUS Status;
};
Listing List(FakeFile &Directory) {
  Listing Result;
  EFI_FILE_INFO *Entry = nullptr;
  BOOLEAN NoFile = FALSE;
  for (Result.Status = FileOpFirstEntry(&Directory, &Entry); !EFI_ERROR(Result.Status) && !NoFile;
       Result.Status = FileOpNextEntry(&Directory, Entry, &NoFile)) {
    // Copied into a string at once, because the next read reuses the same buffer or frees it.
    Result.Names.push_back(Entry->FileName);
    // Stops a walk whose end is never signalled, so a defect fails the test rather than hanging
    // it.
    if (Result.Names.size() > 100) {
      ADD_FAILURE() << "the walk does not end";
      break;
    }
  }
  return Result;
}

TEST(DirectoryEntries, ListsEveryEntryFromTheStart) {
  FakeFile Directory(true, u"efi");
  Directory.Entries = {{u".", EFI_FILE_DIRECTORY, 0}, {u"boot", EFI_FILE_DIRECTORY, 0}, {u"a.txt", 0, 3}};
  Directory.NextEntry = 2;  // a half-read directory is rewound first
  Listing Result = List(Directory);
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  // The entry "." is listed like the others: the walk filters nothing.
  EXPECT_EQ(Result.Names, (std::vector<std::u16string>{u".", u"boot", u"a.txt"}));
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(DirectoryEntries, FirstEntryFailures) {
  struct Case {
    const char *Name;
    bool IsDirectory;
    std::vector<FakeFile::Entry> Entries;
    unsigned FailingAllocations;
    EFI_STATUS ReadStatus;
    EFI_STATUS Expected;
    std::vector<std::string> Asserts;
  } Cases[] = {
      {"a file", false, {}, 0, EFI_SUCCESS, EFI_NOT_FOUND, {}},
      {"empty directory", true, {}, 0, EFI_SUCCESS, EFI_NOT_FOUND, {}},
      {"no memory", true, {{u"a", 0, 0}}, 1, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, {}},
      {"read fails", true, {{u"a", 0, 0}}, 0, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, {}},
      {"name too long",
       true,
       {{std::u16string(261, u'n'), 0, 0}},
       0,
       EFI_SUCCESS,
       EFI_BUFFER_TOO_SMALL,
       {"Status != ((RETURN_STATUS)(0x8000000000000000ULL | (5)))"}},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    // The assertion list and the pool are shared by all cases, so each one starts from a reset
    // state.
    testsupport::ResetAll();
    FakeFile Directory(One.IsDirectory, u"d");
    Directory.Entries = One.Entries;
    if (EFI_ERROR(One.ReadStatus)) {
      Directory.Fail["Read"] = One.ReadStatus;
    }
    // The information read by the directory check allocates first: fail the allocation after it.
    Directory.FailAllocationAfterInfo = One.FailingAllocations != 0;
    EFI_FILE_INFO *Entry = (EFI_FILE_INFO *)&Directory;  // garbage that must be cleared
    EFI_STATUS Status = FileOpFirstEntry(&Directory, &Entry);
    EXPECT_EQ(Status, One.Expected);
    EXPECT_EQ(Entry, nullptr);
    EXPECT_EQ(AssertDescriptions(), One.Asserts);
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
}

// With the terminator, 260 characters fill the entry buffer exactly; 261 would need 604 bytes and
// is the failing case above.
TEST(DirectoryEntries, LongestNameThatFits) {
  FakeFile Directory(true, u"d");
  Directory.Entries = {{std::u16string(260, u'n'), 0, 0}};  // 80 + 261 * 2 = 602 bytes
  Listing Result = List(Directory);
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  ASSERT_EQ(Result.Names.size(), 1u);
  EXPECT_EQ(Result.Names[0].size(), 260u);
}

TEST(DirectoryEntries, AFailureInTheMiddleEndsTheWalkCleanly) {
  struct Case {
    const char *Name;
    EFI_STATUS ReadFailure;  // EFI_SUCCESS: the second entry's name is too long instead
    EFI_STATUS Expected;
    std::vector<std::string> Asserts;
  } Cases[] = {
      {"entry too long",
       EFI_SUCCESS,
       EFI_BUFFER_TOO_SMALL,
       {"Status != ((RETURN_STATUS)(0x8000000000000000ULL | (5)))"}},
      {"read fails", EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, {}},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    testsupport::ResetAll();
    FakeFile Directory(true, u"d");
    Directory.Entries = {{u"first", 0, 0}, {u"second", 0, 0}, {u"third", 0, 0}};
    if (EFI_ERROR(One.ReadFailure)) {
      Directory.Fail["Read"] = One.ReadFailure;
      // Entry 0 is still read, so the failure comes from FileOpNextEntry and not from the first
      // read.
      Directory.FailReadFromEntry = 1;
    } else {
      // This name needs 80 + 301 * 2 = 682 bytes against the 602 of the buffer.
      Directory.Entries[1].Name = std::u16string(300, u'x');
    }
    Listing Result = List(Directory);
    EXPECT_EQ(Result.Status, One.Expected);
    // The walk ends at the second entry, so the third is not reached.
    EXPECT_EQ(Result.Names, std::vector<std::u16string>{u"first"});
    EXPECT_EQ(AssertDescriptions(), One.Asserts);
    EXPECT_EQ(LivePoolBlocks(), 0u);  // the buffer went with the failure
  }
}

}  // namespace
