// EFI_FIRMWARE_VOLUME2_PROTOCOL over a served volume: reads only; every writing member answers
// EFI_WRITE_PROTECTED. Data handed out is copied, into a pool buffer when the caller gives none.
#include <cstring>

#include "Pi/PiFirmwareFile.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/formats/FormatsLib.h"
#include "platform/host/fv/FvVolumes.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::fv {
namespace {

// Identifies a volume by the address of its Protocol member and never reads through This, so a
// pointer that belongs to no served volume gives nullptr and the callers answer
// EFI_INVALID_PARAMETER.
SERVED_VOLUME *VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  for (auto &Volume : ServedVolumes()) {
    if (&Volume->Protocol == This) {
      return Volume.get();
    }
  }
  return nullptr;
}

EFI_FV_FILE_ATTRIBUTES FileAttributes(const kapu::tools::FvFile &File) {
  // The alignment is reported as a power of two in the low bits, so a file aligned to 16 bytes
  // contributes 4.
  EFI_FV_FILE_ATTRIBUTES Attributes = FfsDataAlignmentShift(File.Attributes) | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  if ((File.Attributes & FFS_ATTRIB_FIXED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  }
  return Attributes;
}

// Hands Size bytes at Data to a caller: *Buffer nullptr gets a pool copy; a buffer of *BufferSize
// bytes that is too small gets what fits and EFI_WARN_BUFFER_TOO_SMALL.
EFI_STATUS HandOut(const uint8_t *Data, UINTN Size, VOID **Buffer, UINTN *BufferSize) {
  if (*Buffer == nullptr) {
    VOID *Copy = nullptr;
    // Empty data still asks for one byte, so the caller gets a real buffer to free while the
    // reported size stays 0.
    if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Size == 0 ? 1 : Size, &Copy))) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(Copy, Data, Size);
    *Buffer = Copy;
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  // *BufferSize is left as it came in, which is also the number of bytes copied: a 16-byte buffer
  // for 40 bytes of data gets the first 16. The status is a warning, so EFI_ERROR does not catch
  // it.
  if (*BufferSize < Size) {
    std::memcpy(*Buffer, Data, *BufferSize);
    return EFI_WARN_BUFFER_TOO_SMALL;
  }
  std::memcpy(*Buffer, Data, Size);
  *BufferSize = Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes) {
  const SERVED_VOLUME *Volume = VolumeOf(This);
  if (Volume == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The header's capability bits, as a read-only volume: readable, never writable.
  EFI_FV_ATTRIBUTES Attributes = Volume->Tree.Attributes;
  Attributes &= ~(EFI_FV2_WRITE_STATUS | EFI_FV2_WRITE_ENABLE_CAP);
  *FvAttributes = Attributes | EFI_FV2_READ_STATUS;
  return EFI_SUCCESS;
}

// The writing members look at none of their arguments: the answer is the same for a null or
// unknown This.
EFI_STATUS EFIAPI SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                           UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributesOut,
                           UINT32 *AuthenticationStatus) {
  const SERVED_VOLUME *Volume = VolumeOf(This);
  // Buffer is missing from these checks on purpose, as null is a valid request here. A null Buffer
  // asks for the size alone, a null *Buffer for a pool copy, and anything else is filled in place.
  // ReadSection has no size-only form and refuses a null Buffer.
  if (Volume == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
      FileAttributesOut == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const kapu::tools::FvFile *File = FindListedFile(*Volume, *NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  *FoundType = File->Type;
  *FileAttributesOut = FileAttributes(*File);
  *AuthenticationStatus = 0;
  // The file's size includes its header: a 100-byte file with a 24-byte header has 76 bytes of
  // data.
  const UINTN Size = File->Size - File->HeaderSize;
  if (Buffer == nullptr) {  // size, type and attributes only
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  return HandOut(Volume->Bytes.data() + File->DataOffset(), Size, Buffer, BufferSize);
}

EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                              EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize,
                              UINT32 *AuthenticationStatus) {
  const SERVED_VOLUME *Volume = VolumeOf(This);
  if (Volume == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const kapu::tools::FvFile *File = FindListedFile(*Volume, *NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<uint8_t> Data;
  // An error returns before any output is written, so the caller's buffer pointer, size and
  // authentication status keep their values.
  if (EFI_STATUS Status = ReadFileSection(*Volume, *File, SectionType, SectionInstance, Data); EFI_ERROR(Status)) {
    return Status;
  }
  *AuthenticationStatus = 0;
  // Data is a local that may hold the only expanded copy of the section, so it has to be copied
  // out before this returns.
  return HandOut(Data.data(), Data.size(), Buffer, BufferSize);
}

EFI_STATUS EFIAPI WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, UINT32, EFI_FV_WRITE_POLICY,
                            EFI_FV_WRITE_FILE_DATA *) {
  return EFI_WRITE_PROTECTED;
}

// Key: the index in the tree of the file to look at next.
EFI_STATUS EFIAPI GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                              EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  const SERVED_VOLUME *Volume = VolumeOf(This);
  if (Volume == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr ||
      Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Next;
  // The key is the caller's storage of KeySize bytes with no promised alignment, so it is copied
  // in and out instead of being read through a UINTN pointer.
  std::memcpy(&Next, Key, sizeof Next);
  const auto &Files = Volume->Tree.Files;
  for (; Next < Files.size(); Next++) {
    const kapu::tools::FvFile &File = Files[Next];
    // *FileType is the filter on the way in and the type found on the way out. A caller listing
    // all files has to set it back to EFI_FV_FILETYPE_ALL before each call, or the next one looks
    // only for the last type found.
    if (!IsListedFile(File) || (*FileType != EFI_FV_FILETYPE_ALL && File.Type != *FileType)) {
      continue;
    }
    *FileType = File.Type;
    *NameGuid = File.Name;
    *Attributes = FileAttributes(File);
    *Size = File.Size - File.HeaderSize;
    // The key moves past the file returned. With files 0 and 2 listed and a pad file at 1, the
    // first call returns 0 and stores 1; the second skips 1, returns 2 and stores 3.
    Next++;
    std::memcpy(Key, &Next, sizeof Next);
    return EFI_SUCCESS;
  }
  // Storing the end index keeps later calls with this key at EFI_NOT_FOUND; the other outputs stay
  // untouched.
  std::memcpy(Key, &Next, sizeof Next);
  return EFI_NOT_FOUND;
}

// Information a file system gives: its size and that it is read-only; the label is empty.
EFI_STATUS EFIAPI GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                          VOID *Buffer) {
  const SERVED_VOLUME *Volume = VolumeOf(This);
  if (Volume == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (std::memcmp(InformationType, &gEfiFileSystemInfoGuid, sizeof(EFI_GUID)) == 0) {
    // The fixed fields up to the label, plus one CHAR16 for the terminator of the empty label.
    const UINTN Needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16);
    // Callers usually ask twice, first to learn the size. A null Buffer is answered the same way
    // even when the stated size would do.
    if (*BufferSize < Needed || Buffer == nullptr) {
      *BufferSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    auto *Info = static_cast<EFI_FILE_SYSTEM_INFO *>(Buffer);
    Info->Size = Needed;
    Info->ReadOnly = TRUE;
    Info->VolumeSize = Volume->Tree.Length;
    // Nothing can be written to the volume, so no space is offered as free.
    Info->FreeSpace = 0;
    Info->BlockSize = Volume->Tree.BlockSize;
    Info->VolumeLabel[0] = 0;
    *BufferSize = Needed;
    return EFI_SUCCESS;
  }
  // This information type is the label string alone, so an empty label takes just its 2-byte
  // terminator.
  if (std::memcmp(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(EFI_GUID)) == 0) {
    if (*BufferSize < sizeof(CHAR16) || Buffer == nullptr) {
      *BufferSize = sizeof(CHAR16);
      return EFI_BUFFER_TOO_SMALL;
    }
    static_cast<CHAR16 *>(Buffer)[0] = 0;
    *BufferSize = sizeof(CHAR16);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  return EFI_WRITE_PROTECTED;
}

}  // namespace

// Fills the structure inside the volume, and its address is what VolumeOf later compares. The
// volume must therefore not be moved or copied to another place once the protocol is installed.
void InitVolumeProtocol(SERVED_VOLUME &Volume) {
  Volume.Protocol = EFI_FIRMWARE_VOLUME2_PROTOCOL{};
  Volume.Protocol.GetVolumeAttributes = GetVolumeAttributes;
  Volume.Protocol.SetVolumeAttributes = SetVolumeAttributes;
  Volume.Protocol.ReadFile = ReadFile;
  Volume.Protocol.ReadSection = ReadSection;
  Volume.Protocol.WriteFile = WriteFile;
  Volume.Protocol.GetNextFile = GetNextFile;
  // Must match what GetNextFile copies in and out of the key, since callers allocate this many
  // bytes for it.
  Volume.Protocol.KeySize = sizeof(UINTN);
  Volume.Protocol.ParentHandle = nullptr;
  Volume.Protocol.GetInfo = GetInfo;
  Volume.Protocol.SetInfo = SetInfo;
}

}  // namespace kapuhost::fv
