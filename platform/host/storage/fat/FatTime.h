// Internal: FAT dates and times (local time, two-second steps, 1980-2107) and EFI_TIME.
#pragma once

#include <cstdint>

#include "Uefi/UefiBaseType.h"

namespace kapuhost::fat {

constexpr INT16 kUnspecifiedTimeZone = 2047;

// A FAT date and time (Tenths: the creation field in 10 ms units, 0-199) as EFI_TIME, time zone
// unspecified. A zero date gives a zero time.
EFI_TIME FatToEfiTime(uint16_t Date, uint16_t Time, uint8_t Tenths = 0);
// EFI_TIME as a FAT date and time; years outside 1980-2107 are clamped. False (nothing stored)
// when the time is not a valid date and time.
bool EfiToFatTime(const EFI_TIME &When, uint16_t &Date, uint16_t &Time, uint8_t *Tenths = nullptr);
// True when every field is zero: SetInfo leaves such a time as it was.
bool IsZeroTime(const EFI_TIME &When);

}  // namespace kapuhost::fat
