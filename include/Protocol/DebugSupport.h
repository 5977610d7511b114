// Debug support protocol: the processor's debug hooks. Only the instruction set is read here;
// the members are kept as plain pointers.
#pragma once

#include <stddef.h>

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDebugSupportProtocolGuid = {
    0x2755590C, 0x6F3C, 0x42FA, {0x9E, 0xA4, 0xA3, 0xBA, 0x54, 0x3C, 0xDA, 0x25}};

typedef UINT32 EFI_INSTRUCTION_SET_ARCHITECTURE;
#define IsaIa32 0x014C
#define IsaX64 0x8664
#define IsaIpf 0x0200
#define IsaEbc 0x0EBC

struct EFI_DEBUG_SUPPORT_PROTOCOL {
  EFI_INSTRUCTION_SET_ARCHITECTURE Isa;
  VOID *GetMaximumProcessorIndex;
  VOID *RegisterPeriodicCallback;
  VOID *RegisterExceptionCallback;
  VOID *InvalidateInstructionCache;
};
static_assert(offsetof(EFI_DEBUG_SUPPORT_PROTOCOL, GetMaximumProcessorIndex) == 8 &&
                  sizeof(EFI_DEBUG_SUPPORT_PROTOCOL) == 40,
              "debug support protocol");
