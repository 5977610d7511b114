// Private to library/memory: the unchecked inner routines behind the public operations.
#pragma once

#include "Uefi/UefiBaseType.h"

VOID InternalCopyForward(UINT8 *Destination, const UINT8 *Source, UINTN Length);
VOID InternalCopyBackward(UINT8 *Destination, const UINT8 *Source, UINTN Length);
VOID InternalFill8(UINT8 *Buffer, UINTN Length, UINT8 Value);
VOID InternalFill16(UINT16 *Buffer, UINTN Count, UINT16 Value);
VOID InternalZero(UINT8 *Buffer, UINTN Length);
INTN InternalCompare(const UINT8 *Destination, const UINT8 *Source, UINTN Length);
