// Failure injection: each operation that changes a volume runs once to count its writes, then once
// for every write with that write failing. After each failure the volume must be as before (what
// mdir lists, the free count), fsck.fat -n clean with equal FATs, and the same operation must then
// succeed on the same mount (the driver's memory was put back too).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/FatVolumeTestSupport.h"

namespace kapuhost::fattest {
namespace {

// Drives the FAT driver through a wrapped disk whose writes can be made to fail, and judges the
// result with tools outside the driver. Seed fills a base image, and RunOn mounts a fresh copy of
// it for each run, so the base itself stays unchanged. Operations supplies the changes as
// callables that take the fixture and the root handle. The test takes the write count of a clean
// run as the bound of its failure loop. Runs on one base share one work path, so a result has to
// be checked before the next RunOn overwrites it.
constexpr UINT64 kWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

class FatFaultTest : public FatDriverTest {
 protected:
  // The volume every run starts from: a few files and directories seeded by mtools.
  FatImage Seed(FatImage Image) {
    EXPECT_FALSE(Image.Path.empty());
    EXPECT_TRUE(Mcopy(Image, HostFile("Long File Name.txt", "the long one"), "Long File Name.txt"));
    // 700 bytes take two 512-byte clusters and leave 324 bytes free in the second, so growing this
    // file has to fill a tail as well as add clusters.
    EXPECT_TRUE(Mcopy(Image, HostFile("grow.bin", Pattern(700, 'g')), "grow.bin"));
    EXPECT_TRUE(Mcopy(Image, HostFile("victim.txt", Pattern(1500, 'v')), "victim.txt"));
    EXPECT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mmd " + Image.Drive() + " ::dest ::full"), 0);
    EXPECT_TRUE(Mcopy(Image, HostFile("there.txt", "there"), "dest/there.txt"));
    // An empty file owns no cluster, so the first write to it must also put a first cluster into
    // its directory entry.
    EXPECT_TRUE(Mcopy(Image, HostFile("empty.bin", ""), "empty.bin"));
    // "full" holds "." and ".." and 14 short names: one 512-byte cluster, no room left.
    std::string Files;
    // The names run from f101 to f114; with the two dot entries that makes 16 entries of 32 bytes,
    // exactly 512.
    for (int I = 1; I <= 14; I++) Files += " " + Quote(HostFile("f" + std::to_string(100 + I), "x"));
    EXPECT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy " + Image.Drive() + Files + " ::full/"), 0);
    return Image;
  }

  // Retried stays EFI_SUCCESS when no second run took place, so it means something only after a
  // Status that failed.
  struct Outcome {
    EFI_STATUS Status = EFI_SUCCESS;
    EFI_STATUS Retried = EFI_SUCCESS;
    uint32_t Writes = 0;
  };
  // Runs Operation on a copy of Base (Work) through a wrapper failing write FailAt; when it
  // fails, runs it again with no failure when Retry.
  Outcome RunOn(const FatImage &Base, FatImage &Work, const std::function<EFI_STATUS(EFI_FILE_PROTOCOL *)> &Operation,
                uint32_t FailAt, bool Retry) {
    Outcome Result;
    // Only the path differs from Base, so the tools address the copy just as they address the
    // original.
    Work = Base;
    Work.Path = Base.Path + ".work";
    EXPECT_EQ(RunCommand("cp --sparse=always " + Quote(Base.Path) + " " + Quote(Work.Path)), 0);
    {
      WrappedDisk Disk(VolumeDevice(Work.Path), false);
      Disk.FailWrite(FailAt);
      EFI_FILE_PROTOCOL *Root = OpenRoot(Connect(Disk.Handle()));
      EXPECT_NE(Root, nullptr);
      if (!Root) return Result;
      Result.Status = Operation(Root);
      // Read before the retry, so the count covers the first run alone. The operations close their
      // own files, so writes made by a close are counted too.
      Result.Writes = Disk.Writes();
      // Compared with EFI_SUCCESS and not tested with EFI_ERROR, because a failed delete answers
      // with a warning status, which EFI_ERROR does not catch.
      if (Retry && Result.Status != EFI_SUCCESS) {
        Disk.FailWrite(0);
        Result.Retried = Operation(Root);
      }
      Root->Close(Root);
    }
    // Comes after the wrapped disk has gone out of scope and before the caller lets fsck.fat and
    // mtools read the image.
    StorageShutdown();
    return Result;
  }

 public:
  // Only the open that creates Name (closed again at once).
  EFI_STATUS CreateOnly(EFI_FILE_PROTOCOL *Root, const std::u16string &Name, UINT64 Attributes) {
    EFI_STATUS Status;
    EFI_FILE_PROTOCOL *File =
        Open(Root, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes, &Status);
    if (File) File->Close(File);
    return Status;
  }
  // Joins the listings of all the directories Seed knows, so one string comparison covers them.
  // File contents are not part of it, which is why CheckPath exists.
  std::string Listing(const FatImage &Image) { return Mdir(Image, "/") + Mdir(Image, "/dest") + Mdir(Image, "/full"); }
};

// One change to the volume. Run gets the fixture as an argument because the table is built outside
// the class, and it may be called twice on one mount, so it opens its files anew each time. A null
// CheckPath skips the read back.
struct Operation {
  const char *Name;
  std::function<EFI_STATUS(FatFaultTest &, EFI_FILE_PROTOCOL *)> Run;
  const char *CheckPath;  // read back by mtype after a successful run
  std::string Expected;
};

// Entries may reuse the same seeded file (victim.txt is both truncated and deleted), since each
// run starts from a new copy. An entry must issue at least one write and change the listing, or
// the clean run fails its checks.
std::vector<Operation> Operations() {
  return {
      {"create a file with a long name",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) { return T.CreateOnly(Root, u"A New Long Name.txt", 0); },
       "A New Long Name.txt", ""},
      {"write the first clusters of an empty file",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"empty.bin", kWrite);
         if (!File) return EFI_NOT_FOUND;
         // 1300 bytes need three clusters of 512, so a chain is built and not just a single
         // cluster.
         EFI_STATUS Status = T.Write(File, Pattern(1300, 'n'));
         File->Close(File);
         return Status;
       },
       "empty.bin", Pattern(1300, 'n')},
      {"create a directory",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         return T.CreateOnly(Root, u"New Directory", EFI_FILE_DIRECTORY);
       },
       nullptr, ""},
      {"create in a full directory (it grows)",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) { return T.CreateOnly(Root, u"full\\One more file.txt", 0); },
       "full/One more file.txt", ""},
      {"extend a file by writing past its end",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"grow.bin", kWrite);
         if (!File) return EFI_NOT_FOUND;
         // The all-ones position means the end of the file, here 700. The 2100 bytes then fill the
         // 324 left in the second cluster and need four more clusters, for a size of 2800.
         File->SetPosition(File, 0xFFFFFFFFFFFFFFFFull);
         EFI_STATUS Status = T.Write(File, Pattern(2100, 'e'));
         File->Close(File);
         return Status;
       },
       "grow.bin", Pattern(700, 'g') + Pattern(2100, 'e')},
      {"extend a file by a new size",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"grow.bin", kWrite);
         if (!File) return EFI_NOT_FOUND;
         EFI_FILE_INFO Info = T.FileInfo(File);
         // Growing from 700 to 2000 adds 1300 bytes that must read as zeros, including the unused
         // tail of the second cluster. The name passed below is the present one, so nothing is
         // renamed.
         Info.FileSize = 2000;
         EFI_STATUS Status = T.SetFileInfo(File, Info, u"grow.bin");
         File->Close(File);
         return Status;
       },
       "grow.bin", Pattern(700, 'g') + std::string(1300, '\0')},
      {"truncate a file",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"victim.txt", kWrite);
         if (!File) return EFI_NOT_FOUND;
         EFI_FILE_INFO Info = T.FileInfo(File);
         // 1500 bytes hold three clusters and 10 bytes need one, so two go back to the free count.
         Info.FileSize = 10;
         EFI_STATUS Status = T.SetFileInfo(File, Info, u"victim.txt");
         File->Close(File);
         return Status;
       },
       "victim.txt", Pattern(10, 'v')},
      {"rename in place to a longer name",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"Long File Name.txt", kWrite);
         if (!File) return EFI_NOT_FOUND;
         // At 13 characters a slot, the old name of 18 takes two long-name slots and the new one
         // of 34 takes three, so the entry no longer fits in its old place.
         EFI_STATUS Status = T.SetFileInfo(File, T.FileInfo(File), u"Another Quite Long Name Indeed.txt");
         File->Close(File);
         return Status;
       },
       "Another Quite Long Name Indeed.txt", "the long one"},
      {"move into another directory",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"full", kWrite);
         if (!File) return EFI_NOT_FOUND;
         // The leading separator makes this a path from the root. A moved directory also needs its
         // ".." entry pointed at the new parent.
         EFI_STATUS Status = T.SetFileInfo(File, T.FileInfo(File), u"\\dest\\Moved Full Directory");
         File->Close(File);
         return Status;
       },
       "dest/Moved Full Directory/f101", "x"},
      {"delete a file",
       [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) {
         EFI_FILE_PROTOCOL *File = T.Open(Root, u"victim.txt", kWrite);
         // Delete closes the handle whatever its result, so no Close may follow.
         return File ? File->Delete(File) : EFI_NOT_FOUND;
       },
       nullptr, ""},
      {"write the label", [](FatFaultTest &T, EFI_FILE_PROTOCOL *Root) { return T.SetLabel(Root, u"CHANGED"); },
       nullptr, ""},
  };
}

TEST_F(FatFaultTest, EveryFailingWriteLeavesTheVolumeAsItWas) {
  // FAT12 keeps its root directory in a fixed area and FAT32 keeps it in a cluster chain, so both
  // layouts are covered. One sector per cluster is what the file sizes in Seed and Operations
  // count on.
  std::vector<FatImage> Bases = {Seed(MakeSuperfloppy(Folder, "fault12.img", 12, 1440, "FAULT", "-s 1")),
                                 Seed(MakeGptDisk(Folder, "fault32.img", 32, 36000, "FAULT", "-s 1"))};
  for (const FatImage &Base : Bases) {
    std::string Before = Listing(Base);
    for (const Operation &Op : Operations()) {
      SCOPED_TRACE(Base.Path + ": " + Op.Name);
      FatImage Work;
      Outcome Clean = RunOn(
          Base, Work, [&](EFI_FILE_PROTOCOL *Root) { return Op.Run(*this, Root); }, 0, false);
      ASSERT_EQ(Clean.Status, EFI_SUCCESS);
      // With no writes the loop below would not run at all and the operation would pass untested.
      ASSERT_GT(Clean.Writes, 0u);
      std::string Report;
      EXPECT_TRUE(FsckClean(Work, &Report)) << Report;
      // Shows that the change is visible in the listing; otherwise finding it unchanged after a
      // failure would prove nothing.
      EXPECT_NE(Listing(Work), Before);
      for (uint32_t Failing = 1; Failing <= Clean.Writes; Failing++) {
        SCOPED_TRACE("write " + std::to_string(Failing) + " of " + std::to_string(Clean.Writes) + " fails");
        Outcome Failed = RunOn(
            Base, Work, [&](EFI_FILE_PROTOCOL *Root) { return Op.Run(*this, Root); }, Failing, false);
        // Holds for the last write as well: the driver may not report success once any write was
        // refused.
        EXPECT_NE(Failed.Status, EFI_SUCCESS);
        EXPECT_TRUE(FsckClean(Work, &Report)) << Report;
        EXPECT_TRUE(FatsEqual(Work));
        std::string After = Listing(Work);
        EXPECT_TRUE(After == Before) << "before:\n" << Before << "after:\n" << After;
        // Failing, then again on the same mount: done as if it had never failed.
        Outcome Retried = RunOn(
            Base, Work, [&](EFI_FILE_PROTOCOL *Root) { return Op.Run(*this, Root); }, Failing, true);
        // Relies on the run above, which showed that the operation fails at this same write, so a
        // second run did take place.
        EXPECT_EQ(Retried.Retried, EFI_SUCCESS);
        EXPECT_TRUE(FsckClean(Work, &Report)) << Report;
        EXPECT_TRUE(FatsEqual(Work));
        if (Op.CheckPath) {
          std::string Text;
          EXPECT_TRUE(Mtype(Work, Op.CheckPath, Text));
          EXPECT_EQ(Text, Op.Expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kapuhost::fattest
