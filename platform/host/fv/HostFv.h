// kapu-host's firmware volumes: volume files made by tools/fv, served with the firmware volume 2
// protocol, and the dispatcher that starts their DXE drivers.
//
//   std::string Error;
//   EFI_HANDLE Volume = kapuhost::AddFirmwareVolumeFile("build/images/tests/FvProbe.fv", Error);
//   if (Volume == nullptr) { ... Error is one line: the file and what is wrong at which offset ... }
//   kapuhost::DispatchFirmwareVolumes();   // the volumes' DXE drivers, in file order, dependencies met
//   ...
//   kapuhost::FirmwareVolumesShutdown();
//
// A volume handle carries the device path Fv(<volume name>) and the protocol; a driver started
// from it sees DeviceHandle = that handle and FilePath = FvFile(<file name>). DXE services'
// Dispatch runs the dispatcher again (EFI_NOT_FOUND when nothing starts); Schedule releases a
// driver held for a schedule request (SOR), Trust finds nothing untrusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost {

// Checks the volume (header, checksums, files, sections: the reader of tools/fv over
// library/formats) and serves it on a new handle; nullptr with a one-line Error when it is bad
// or its name is taken. Registers the dispatcher with DXE services.
EFI_HANDLE AddFirmwareVolume(std::vector<uint8_t> Bytes, const std::string &Source, std::string &Error);
EFI_HANDLE AddFirmwareVolumeFile(const std::string &Path, std::string &Error);

// Starts the DXE drivers of the volumes, in the order they were added and in file order, in
// passes while one starts. Returns EFI_SUCCESS when one started, EFI_NOT_FOUND when none did,
// EFI_ALREADY_STARTED when called from a driver it is starting.
EFI_STATUS DispatchFirmwareVolumes();

// DXE services' Schedule: clears the schedule-on-request flag of the driver File of the volume on
// Volume, so the next dispatch evaluates the rest of its expression. EFI_NOT_FOUND when the volume
// has no such driver or its flag is not set.
EFI_STATUS ScheduleFirmwareVolumeDriver(EFI_HANDLE Volume, const EFI_GUID *File);

// Logs each driver that has not started and why ("its dependencies are not met", "malformed
// dependency expression", "held for a schedule request").
void ReportWaitingDrivers();

// Uninstalls the volumes and forgets the drivers (before the services go).
void FirmwareVolumesShutdown();

}  // namespace kapuhost
