// Information records of folder files: EFI_FILE_INFO from the host's file status (FAT-like
// attributes, local times), file-system and volume-label information, and SetInfo (rename, resize,
// attributes, times, label).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/FolderPath.h"
#include "platform/host/storage/FolderVolume.h"

namespace kapuhost {

namespace {

// In UEFI this value marks a time as local, with no offset given, which matches the localtime_r
// conversion below.
constexpr INT16 kUnspecifiedTimeZone = 0x07FF;

// struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
EFI_TIME ToEfiTime(const struct timespec &When) {
  EFI_TIME Time{};
  struct tm Parts;
  time_t Seconds = When.tv_sec;
  localtime_r(&Seconds, &Parts);
  Time.Year = UINT16(Parts.tm_year + 1900);
  Time.Month = UINT8(Parts.tm_mon + 1);
  Time.Day = UINT8(Parts.tm_mday);
  Time.Hour = UINT8(Parts.tm_hour);
  Time.Minute = UINT8(Parts.tm_min);
  Time.Second = UINT8(Parts.tm_sec);
  Time.Nanosecond = UINT32(When.tv_nsec);
  Time.TimeZone = kUnspecifiedTimeZone;
  return Time;
}

// Reverses ToEfiTime, reading the fields as local time. On false, When is untouched, and
// SetFileInfo depends on that to leave a host time alone.
bool FromEfiTime(const EFI_TIME &Time, struct timespec &When) {
  if (Time.Year == 0 && Time.Month == 0) return false;  // left empty: keep the host time
  if (Time.Month < 1 || Time.Month > 12 || Time.Day < 1 || Time.Day > 31 || Time.Hour > 23 || Time.Minute > 59 ||
      Time.Second > 59 || Time.Nanosecond > 999999999) {
    return false;
  }
  struct tm Parts {};
  Parts.tm_year = Time.Year - 1900;
  Parts.tm_mon = Time.Month - 1;
  Parts.tm_mday = Time.Day;
  Parts.tm_hour = Time.Hour;
  Parts.tm_min = Time.Minute;
  Parts.tm_sec = Time.Second;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  Parts.tm_isdst = -1;
  When.tv_sec = mktime(&Parts);
  When.tv_nsec = Time.Nanosecond;
  return true;
}

// Combines the host's type and owner write bit with the bits stored for this path. A stored entry,
// even 0, replaces the default archive bit: a 0444 file without an entry shows read-only and
// archive, with an entry of 0 just read-only.
UINT64 AttributesOf(const FolderVolume &Volume, const std::string &Path, const struct stat &Info) {
  UINT64 Attributes = 0;
  if (S_ISDIR(Info.st_mode)) {
    Attributes |= EFI_FILE_DIRECTORY;
  }
  if (!(Info.st_mode & S_IWUSR)) Attributes |= EFI_FILE_READ_ONLY;
  auto Extra = Volume.ExtraAttributes.find(Path);
  if (Extra != Volume.ExtraAttributes.end()) {
    Attributes |= Extra->second;
  } else if (!S_ISDIR(Info.st_mode)) {
    Attributes |= EFI_FILE_ARCHIVE;  // files start with the archive bit, as FAT sets it on writing
  }
  return Attributes;
}

std::vector<uint8_t> FileSystemInfoOf(const FolderVolume &Volume) {
  // The label follows the fixed part, with one extra zeroed character as its terminator: a label
  // of 4 characters adds 10 bytes.
  std::vector<uint8_t> Buffer(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Volume.Label.size() + 1) * 2, 0);
  EFI_FILE_SYSTEM_INFO Record{};
  // Zeroed first because the result of statvfs is not checked: on failure the sizes come out as 0
  // and the block size as 512.
  struct statvfs Vfs {};
  statvfs(Volume.Root.c_str(), &Vfs);
  Record.Size = Buffer.size();
  Record.ReadOnly = (Vfs.f_flag & ST_RDONLY) || Volume.ReadOnly ? TRUE : FALSE;
  // statvfs counts blocks in units of f_frsize, not f_bsize: 1000 blocks of 4096 make 4096000
  // bytes.
  Record.VolumeSize = UINT64(Vfs.f_blocks) * Vfs.f_frsize;
  Record.FreeSpace = UINT64(Vfs.f_bavail) * Vfs.f_frsize;
  Record.BlockSize = UINT32(Vfs.f_bsize ? Vfs.f_bsize : 512);
  std::memcpy(Buffer.data(), &Record, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Volume.Label.data(), Volume.Label.size() * 2);
  return Buffer;
}

// Compares the record with the current state and applies the differences in order: name, size,
// times, mode, extra bits. The order matters, as the later steps use the path left by the rename.
EFI_STATUS SetFileInfo(FolderFile &F, UINTN BufferSize, const uint8_t *Buffer) {
  // The extra 2 bytes are the least a name can take, a lone terminator.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + 2) return EFI_BAD_BUFFER_SIZE;
  EFI_FILE_INFO Info;
  std::memcpy(&Info, Buffer, SIZE_OF_EFI_FILE_INFO);
  std::u16string NewName;
  // Size comes from the caller, so it is held to the real buffer length before it bounds the
  // search for the name.
  if (Info.Size > BufferSize || Info.Size < SIZE_OF_EFI_FILE_INFO + 2 ||
      !devices::StringWithin(Buffer + SIZE_OF_EFI_FILE_INFO, size_t(Info.Size) - SIZE_OF_EFI_FILE_INFO, NewName)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Info.Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  FolderVolume &Volume = *F.Volume;
  std::string Path = FolderHostPath(F);
  struct stat Now;
  // This status is the baseline for the size, inode and mode comparisons below.
  if (stat(Path.c_str(), &Now) != 0) return EFI_DEVICE_ERROR;
  if (bool(Info.Attribute & EFI_FILE_DIRECTORY) != F.IsDirectory) return EFI_ACCESS_DENIED;
  if (F.Components.empty()) {
    // The root keeps its empty name and cannot be resized; only its attributes and times change.
    if (!NewName.empty()) return EFI_ACCESS_DENIED;
  }
  bool Rename = !F.Components.empty() && NewName != FolderNameOf(F);
  bool Resize = !F.IsDirectory && Info.FileSize != UINT64(Now.st_size);
  // Both values a caller might hold for a directory pass: the 0 that FolderFileInfo reports and
  // the host's own size.
  if (F.IsDirectory && Info.FileSize != 0 && Info.FileSize != UINT64(Now.st_size)) return EFI_ACCESS_DENIED;
  // Attributes and times may change through a handle opened for reading; a new name or size may
  // not.
  if ((Rename || Resize) && !F.Writable) return EFI_ACCESS_DENIED;
  if (Rename) {
    std::vector<std::string> Parent = F.Components;
    Parent.pop_back();
    // NewName is resolved like an opened name, starting at the parent directory, so a name with
    // separators can move the entry elsewhere in the volume.
    FolderLookup Target = ResolveFolderPath(Volume.Root, Parent, NewName);
    if (EFI_ERROR(Target.Status)) return Target.Status;
    if (Target.Components.empty()) return EFI_ACCESS_DENIED;
    std::string TargetPath = HostPathOf(Volume.Root, Target.Components);
    if (Target.Exists && TargetPath != Path) {
      // Only a change of case of the same entry may land on an existing name.
      struct stat Other;
      if (stat(TargetPath.c_str(), &Other) != 0 || Other.st_ino != Now.st_ino) return EFI_ACCESS_DENIED;
      // Keeps the caller's spelling of the last part: "Dir\Foo" gives Foo. Without a separator,
      // npos + 1 wraps to 0 and the whole name is used.
      Target.Components.back() = Utf16ToUtf8(NewName.substr(NewName.find_last_of(u"\\/") + 1));
      TargetPath = HostPathOf(Volume.Root, Target.Components);
    }
    // The added slashes keep similar names apart: moving /r/a to /r/ab passes, while /r/a/b is
    // refused.
    if (F.IsDirectory && (TargetPath + "/").rfind(Path + "/", 0) == 0) return EFI_ACCESS_DENIED;  // into itself
    if (rename(Path.c_str(), TargetPath.c_str()) != 0) return FolderErrnoStatus(errno);
    // The stored bits are keyed by host path, so they have to move with the entry.
    auto Extra = Volume.ExtraAttributes.find(Path);
    if (Extra != Volume.ExtraAttributes.end()) {
      UINT64 Bits = Extra->second;
      Volume.ExtraAttributes.erase(Extra);
      Volume.ExtraAttributes[TargetPath] = Bits;
    }
    // The handle must follow the new name, because its host path is rebuilt from Components on
    // each use.
    F.Components = Target.Components;
    Path = TargetPath;
  }
  // The descriptor is writable here, since a resize without F.Writable was refused above.
  // Truncating changes the modification time, so the requested times are set afterwards.
  if (Resize && ftruncate(F.Fd, off_t(Info.FileSize)) != 0) return FolderErrnoStatus(errno);
  // UTIME_OMIT tells utimensat to leave that time as it is, which holds unless FromEfiTime fills
  // the slot.
  struct timespec Times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  FromEfiTime(Info.LastAccessTime, Times[0]);
  FromEfiTime(Info.ModificationTime, Times[1]);
  utimensat(AT_FDCWD, Path.c_str(), Times, 0);
  mode_t Mode = Now.st_mode & 07777;
  // Read-only clears the write bits for everyone, while lifting it restores the owner's alone:
  // 0666 becomes 0444, and later 0644.
  Mode = (Info.Attribute & EFI_FILE_READ_ONLY) ? (Mode & ~mode_t(0222)) : (Mode | S_IWUSR);
  if (Mode != (Now.st_mode & 07777)) chmod(Path.c_str(), Mode);
  Volume.ExtraAttributes[Path] = Info.Attribute & kFolderExtraAttributes;
  return EFI_SUCCESS;
}

}  // namespace

std::string FolderHostPath(const FolderFile &F) { return HostPathOf(F.Volume->Root, F.Components); }

// The root yields an empty name, and SetFileInfo expects the same empty name back for it.
std::u16string FolderNameOf(const FolderFile &F) {
  return F.Components.empty() ? std::u16string() : Utf8ToUtf16(F.Components.back());
}

// Builds an EFI_FILE_INFO for a host path (Name is what FileName shows).
std::vector<uint8_t> FolderFileInfo(const FolderVolume &Volume, const std::string &Path, std::u16string_view Name,
                                    bool &Ok) {
  struct stat Info;
  // stat follows links, so a link is described by its target. When Ok is false the buffer is just
  // zeros and must not be handed out.
  Ok = stat(Path.c_str(), &Info) == 0;
  std::vector<uint8_t> Buffer(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * 2, 0);
  if (!Ok) return Buffer;
  EFI_FILE_INFO Record{};
  Record.Size = Buffer.size();
  Record.FileSize = S_ISDIR(Info.st_mode) ? 0 : UINT64(Info.st_size);
  // st_blocks counts 512-byte units whatever the file system's block size: 8 blocks are 4096
  // bytes.
  Record.PhysicalSize = S_ISDIR(Info.st_mode) ? 0 : UINT64(Info.st_blocks) * 512;
  Record.CreateTime = ToEfiTime(Info.st_ctim);
  Record.LastAccessTime = ToEfiTime(Info.st_atim);
  Record.ModificationTime = ToEfiTime(Info.st_mtim);
  Record.Attribute = AttributesOf(Volume, Path, Info);
  std::memcpy(Buffer.data(), &Record, SIZE_OF_EFI_FILE_INFO);
  // The buffer started as zeros with room for one more character, which leaves the name
  // terminated.
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * 2);
  return Buffer;
}

// Copies Record into the caller's buffer or reports the size needed.
EFI_STATUS FolderGiveRecord(const std::vector<uint8_t> &Record, UINTN *BufferSize, VOID *Buffer) {
  // Checked before the null test, so a caller can pass size 0 and no buffer to learn the size,
  // then call again.
  if (*BufferSize < Record.size()) {
    *BufferSize = Record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, Record.data(), Record.size());
  *BufferSize = Record.size();
  return EFI_SUCCESS;
}

// The record is the bare label and its terminator, without a header.
std::vector<uint8_t> VolumeLabelRecord(const std::u16string &Label) {
  std::vector<uint8_t> Record((Label.size() + 1) * 2, 0);
  std::memcpy(Record.data(), Label.data(), Label.size() * 2);
  return Record;
}

// Extracts the label from either record type that carries one. For file-system information the
// other fields are ignored, so sizes and flags in it have no effect.
EFI_STATUS LabelFromSetInfo(const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer, std::u16string &Label) {
  if (devices::SameGuid(Type, gEfiFileSystemInfoGuid)) {
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + 2 ||
        !devices::StringWithin(Buffer + SIZE_OF_EFI_FILE_SYSTEM_INFO, BufferSize - SIZE_OF_EFI_FILE_SYSTEM_INFO,
                               Label)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    return EFI_SUCCESS;
  }
  if (devices::SameGuid(Type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    return devices::StringWithin(Buffer, BufferSize, Label) ? EFI_SUCCESS : EFI_BAD_BUFFER_SIZE;
  }
  return EFI_UNSUPPORTED;
}

// Translates host errors for the open, create, rename and resize paths. EEXIST can still arise
// after a lookup found nothing, if the name was taken in between.
EFI_STATUS FolderErrnoStatus(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return EFI_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
      return EFI_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file size limit (ulimit -f): no room for the file to grow
      return EFI_VOLUME_FULL;
    case ENOMEM:
      return EFI_OUT_OF_RESOURCES;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS FolderGetInfo(FolderFile &F, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer) {
  if (devices::SameGuid(Type, gEfiFileInfoGuid)) {
    bool Ok = false;
    std::vector<uint8_t> Record = FolderFileInfo(*F.Volume, FolderHostPath(F), FolderNameOf(F), Ok);
    // The handle can outlive its entry: if the path is gone from the host, the query fails here.
    if (!Ok) return EFI_DEVICE_ERROR;
    return FolderGiveRecord(Record, BufferSize, Buffer);
  }
  if (devices::SameGuid(Type, gEfiFileSystemInfoGuid)) {
    return FolderGiveRecord(FileSystemInfoOf(*F.Volume), BufferSize, Buffer);
  }
  if (devices::SameGuid(Type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    return FolderGiveRecord(VolumeLabelRecord(F.Volume->Label), BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS FolderSetInfo(FolderFile &F, const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer) {
  // Tested before the type, so on a read-only volume even an unknown type reports write
  // protection.
  if (F.Volume->ReadOnly) return EFI_WRITE_PROTECTED;
  if (devices::SameGuid(Type, gEfiFileInfoGuid)) return SetFileInfo(F, BufferSize, Buffer);
  std::u16string Label;
  if (EFI_STATUS Status = LabelFromSetInfo(Type, BufferSize, Buffer, Label); EFI_ERROR(Status)) return Status;
  if (Label.size() > 11) return EFI_INVALID_PARAMETER;  // a FAT volume label holds 11 characters
  // The label is kept in the volume object; nothing is written to the host folder here.
  F.Volume->Label = Label;
  return EFI_SUCCESS;
}

}  // namespace kapuhost
