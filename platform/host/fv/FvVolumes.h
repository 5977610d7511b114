// The volumes kapu-host serves (firmware-volume private): each file's bytes, the tree the reader
// found in them, and the protocol instance on its handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/FirmwareVolume2.h"
#include "tools/fv/FvReader.h"

namespace kapuhost::fv {

struct SERVED_VOLUME {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
  std::string Source;  // the file it came from, for messages
  std::vector<uint8_t> Bytes;
  kapu::tools::FvVolume Tree;
  std::vector<uint8_t> DevicePath;  // Fv(<name>), end
  EFI_HANDLE Handle = nullptr;
};

std::vector<std::unique_ptr<SERVED_VOLUME>> &ServedVolumes();

// The files GetNextFile lists (neither pad files nor deleted ones).
bool IsListedFile(const kapu::tools::FvFile &File);
const kapu::tools::FvFile *FindListedFile(const SERVED_VOLUME &Volume, const EFI_GUID &Name);

// The data (behind its header) of the Instance-th section of Type (EFI_SECTION_ALL: any) of File,
// depth first through its encapsulations: compressed sections expanded, GUID-defined ones that
// need no processing opened. EFI_NOT_FOUND when there is none; EFI_PROTOCOL_ERROR when there is
// none outside GUID-defined sections that need an extraction kapu-host does not have;
// EFI_VOLUME_CORRUPTED for an encapsulation that does not open (a stream that does not expand to
// its stated length, sections that do not fit); EFI_OUT_OF_RESOURCES past 64 MiB of expansions.
EFI_STATUS ReadFileSection(const SERVED_VOLUME &Volume, const kapu::tools::FvFile &File, EFI_SECTION_TYPE Type,
                           UINTN Instance, std::vector<uint8_t> &Data);

// Fills the protocol's members (This of each call is the volume's Protocol).
void InitVolumeProtocol(SERVED_VOLUME &Volume);

// FvFile(<name>) behind the volume's path: what LoadImage is given for a driver of it.
std::vector<uint8_t> FilePathOfVolumeFile(const SERVED_VOLUME &Volume, const EFI_GUID &File);

}  // namespace kapuhost::fv
