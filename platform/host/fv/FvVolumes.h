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

// The Instance-th section of Type (EFI_SECTION_ALL: any) of File, depth first through the
// encapsulations the reader opened; nullptr when there is none.
const kapu::tools::FvSection *FindFileSection(const kapu::tools::FvFile &File, EFI_SECTION_TYPE Type, UINTN Instance);

// Fills the protocol's members (This of each call is the volume's Protocol).
void InitVolumeProtocol(SERVED_VOLUME &Volume);

// FvFile(<name>) behind the volume's path: what LoadImage is given for a driver of it.
std::vector<uint8_t> FilePathOfVolumeFile(const SERVED_VOLUME &Volume, const EFI_GUID &File);

}  // namespace kapuhost::fv
