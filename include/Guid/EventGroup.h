// The UEFI and PI event groups, for CreateEventEx: a notification joins a group by its GUID
// and runs whenever any member of the group is signalled.
//
//   gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, NULL,
//                       &gEfiEventReadyToBootGuid, &Event);
#pragma once

#include "Uefi/UefiBaseType.h"

// Signalled by ExitBootServices, after the memory map key is checked.
inline constexpr EFI_GUID gEfiEventExitBootServicesGuid = {
    0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
// Signalled by ExitBootServices before anything else is done.
inline constexpr EFI_GUID gEfiEventBeforeExitBootServicesGuid = {
    0x8BE0E274, 0x3970, 0x4B44, {0x80, 0xC5, 0x1A, 0xB9, 0x50, 0x2F, 0x3B, 0xFC}};
// Signalled by SetVirtualAddressMap, so runtime code can convert its pointers.
inline constexpr EFI_GUID gEfiEventVirtualAddressChangeGuid = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};
// Signalled whenever the memory map changes.
inline constexpr EFI_GUID gEfiEventMemoryMapChangeGuid = {
    0x78BEE926, 0x692F, 0x48FD, {0x9E, 0xDB, 0x01, 0x42, 0x2E, 0xF0, 0xD7, 0xAB}};
// Signalled by the boot manager just before it starts a boot option.
inline constexpr EFI_GUID gEfiEventReadyToBootGuid = {
    0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
// Signalled right after the ready-to-boot group's notifications have run.
inline constexpr EFI_GUID gEfiEventAfterReadyToBootGuid = {
    0x3A2A00AD, 0x98B9, 0x4CDF, {0xA4, 0x78, 0x70, 0x27, 0x77, 0xF1, 0xC1, 0x0B}};
// Signalled by the DXE dispatcher after each pass over the firmware volumes (PI).
inline constexpr EFI_GUID gEfiEventDxeDispatchGuid = {
    0x7081E22F, 0xCAC6, 0x4053, {0x94, 0x68, 0x67, 0x57, 0x82, 0xCF, 0x88, 0xE5}};
// Signalled once the platform's own drivers are dispatched, before third-party code runs (PI).
inline constexpr EFI_GUID gEfiEndOfDxeEventGroupGuid = {
    0x02CE967A, 0xDD7E, 0x4FFC, {0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80}};
