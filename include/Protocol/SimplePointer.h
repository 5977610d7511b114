// Simple pointer protocol: relative movement and two buttons of a mouse-like device.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiSimplePointerProtocolGuid = {
    0x31878C87, 0x0B75, 0x11D5, {0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// Movement since the last GetState, in counts; Mode's resolutions are counts per millimetre
// (0: the device has no such axis).
struct EFI_SIMPLE_POINTER_STATE {
  INT32 RelativeMovementX;
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_STATE) == 16, "simple pointer state");

struct EFI_SIMPLE_POINTER_MODE {
  UINT64 ResolutionX;
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  BOOLEAN LeftButton;  // TRUE when the device has that button
  BOOLEAN RightButton;
};
static_assert(offsetof(EFI_SIMPLE_POINTER_MODE, LeftButton) == 24, "simple pointer mode buttons");
static_assert(sizeof(EFI_SIMPLE_POINTER_MODE) == 32, "simple pointer mode");

struct EFI_SIMPLE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_RESET)(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_GET_STATE)(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                         EFI_SIMPLE_POINTER_STATE *State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;  // EFI_NOT_READY when nothing changed since the last call
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE *Mode;
};
static_assert(offsetof(EFI_SIMPLE_POINTER_PROTOCOL, WaitForInput) == 16, "simple pointer WaitForInput");
static_assert(sizeof(EFI_SIMPLE_POINTER_PROTOCOL) == 32, "simple pointer protocol");
