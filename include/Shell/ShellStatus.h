// SHELL_STATUS: the 32-bit result of a shell command, as the UEFI Shell 2.2 interfaces define it.
//
// Each value equals the error number (the low bits without bit 63) of the EFI_STATUS of the same
// name, so a command that hands on a status uses ShellStatusFromEfiStatus:
//
//   return ShellStatusFromEfiStatus (Status);     // EFI_NOT_FOUND -> SHELL_NOT_FOUND
#pragma once

#include "Uefi/UefiBaseType.h"

enum SHELL_STATUS : UINT32 {
  SHELL_SUCCESS = 0,
  SHELL_LOAD_ERROR = 1,
  SHELL_INVALID_PARAMETER = 2,
  SHELL_UNSUPPORTED = 3,
  SHELL_BAD_BUFFER_SIZE = 4,
  SHELL_BUFFER_TOO_SMALL = 5,
  SHELL_NOT_READY = 6,
  SHELL_DEVICE_ERROR = 7,
  SHELL_WRITE_PROTECTED = 8,
  SHELL_OUT_OF_RESOURCES = 9,
  SHELL_VOLUME_CORRUPTED = 10,
  SHELL_VOLUME_FULL = 11,
  SHELL_NO_MEDIA = 12,
  SHELL_MEDIA_CHANGED = 13,
  SHELL_NOT_FOUND = 14,
  SHELL_ACCESS_DENIED = 15,
  SHELL_TIMEOUT = 18,
  SHELL_NOT_STARTED = 19,
  SHELL_ALREADY_STARTED = 20,
  SHELL_ABORTED = 21,
  SHELL_INCOMPATIBLE_VERSION = 25,
  SHELL_SECURITY_VIOLATION = 26,
  SHELL_NOT_EQUAL = 27,
};
static_assert(sizeof(SHELL_STATUS) == 4, "SHELL_STATUS is 32-bit");

// The error number of Status (its low 32 bits without bit 63); SHELL_SUCCESS for EFI_SUCCESS.
// Warnings, which carry no bit 63, keep their number as well.
constexpr SHELL_STATUS ShellStatusFromEfiStatus(EFI_STATUS Status) { return (SHELL_STATUS)(UINT32)(Status & ~MAX_BIT); }

static_assert(ShellStatusFromEfiStatus(EFI_SUCCESS) == SHELL_SUCCESS, "success");
static_assert(ShellStatusFromEfiStatus(EFI_INVALID_PARAMETER) == SHELL_INVALID_PARAMETER, "invalid parameter");
static_assert(ShellStatusFromEfiStatus(EFI_NOT_FOUND) == SHELL_NOT_FOUND, "not found");
static_assert(ShellStatusFromEfiStatus(EFI_ABORTED) == SHELL_ABORTED, "aborted");
static_assert(ShellStatusFromEfiStatus(EFI_SECURITY_VIOLATION) == SHELL_SECURITY_VIOLATION, "security");
static_assert(ShellStatusFromEfiStatus(EFI_INCOMPATIBLE_VERSION) == SHELL_INCOMPATIBLE_VERSION, "version");
