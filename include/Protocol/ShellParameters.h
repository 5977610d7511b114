// Shell parameters protocol (UEFI Shell 2.2): the argument vector and the standard files of an
// image or command that the shell runs. The shell installs one instance on the image handle of
// each image it starts; its built-in commands see the shell's own instance.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiShellParametersProtocolGuid = {
    0x752F3136, 0x4E16, 0x4FDC, {0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA}};

// A shell file: an interface laid out like the first revision of EFI_FILE_PROTOCOL (Revision,
// then Open, Close, Delete, Read, Write, GetPosition, SetPosition, GetInfo, SetInfo, Flush).
// Shell files that are not real files provide only those eleven words.
typedef EFI_FILE_PROTOCOL *SHELL_FILE_HANDLE;

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  CHAR16 **Argv;  // Argc strings; Argv[0] names the image or command
  UINTN Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
};
static_assert(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == 8, "Argc");
static_assert(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdIn) == 16, "StdIn");
static_assert(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdErr) == 32, "StdErr");
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == 40, "shell parameters protocol");
