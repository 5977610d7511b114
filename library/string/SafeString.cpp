// Bounded copy and append. Each function runs every check before it writes anything, so on
// failure Destination is left as it was.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

// Texts of the checks, shared by the four functions.
constexpr const CHAR8 kDestinationAligned[] = "((UINTN) Destination & 0x00000001) == 0";
constexpr const CHAR8 kSourceAligned[] = "((UINTN) Source & 0x00000001) == 0";
constexpr const CHAR8 kDestinationNotNull[] = "(Destination != ((void *) 0))";
constexpr const CHAR8 kSourceNotNull[] = "(Source != ((void *) 0))";
constexpr const CHAR8 kDestMaxLimit[] = "(DestMax <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
constexpr const CHAR8 kLengthLimit[] = "(Length <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
constexpr const CHAR8 kDestMaxNotZero[] = "(DestMax != 0)";
constexpr const CHAR8 kRoomLeft[] = "(CopyLen != 0)";
constexpr const CHAR8 kCopyFits[] = "(DestMax > SourceLen)";
constexpr const CHAR8 kAppendFits[] = "(CopyLen > SourceLen)";
constexpr const CHAR8 kNoOverlap[] =
    "InternalSafeStringNoStrOverlap (Destination, DestMax, (CHAR16 *)Source, SourceLen + 1)";

// Copies Count units (stopping early at a 0 unit) and terminates.
VOID CopyUnits(CHAR16 *Destination, const CHAR16 *Source, UINTN Count) {
  UINTN Index = 0;
  for (; Index < Count; Index++) {
    CHAR16 Unit = LoadUnit(Source + Index);
    if (Unit == 0) {
      break;
    }
    StoreUnit(Destination + Index, Unit);
  }
  StoreUnit(Destination + Index, 0);
}

UINTN Smaller(UINTN First, UINTN Second) { return First < Second ? First : Second; }

// The one body of the four functions. Length NULL takes the whole of Source; Append places it
// after the text already in Destination.
EFI_STATUS CopyBounded(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, const UINTN *Length, BOOLEAN Append) {
  ASSERT_TEXT(!IsOddAddress(Destination), kDestinationAligned);
  ASSERT_TEXT(!IsOddAddress(Source), kSourceAligned);
  STRING_CHECK(Destination != nullptr, kDestinationNotNull, EFI_INVALID_PARAMETER);
  STRING_CHECK(Source != nullptr, kSourceNotNull, EFI_INVALID_PARAMETER);
  STRING_CHECK(DestMax <= STRING_MAX_UNICODE, kDestMaxLimit, EFI_INVALID_PARAMETER);
  if (Length != nullptr) {
    STRING_CHECK(*Length <= STRING_MAX_UNICODE, kLengthLimit, EFI_INVALID_PARAMETER);
  }
  STRING_CHECK(DestMax != 0, kDestMaxNotZero, EFI_INVALID_PARAMETER);

  UINTN DestLen = 0;
  if (Append) {
    DestLen = StrnLenS(Destination, DestMax);
    STRING_CHECK(DestMax - DestLen != 0, kRoomLeft, EFI_BAD_BUFFER_SIZE);
  }
  // Room: what Destination can take, terminator included (CopyLen when appending).
  UINTN Room = DestMax - DestLen;
  UINTN SourceLen = StrnLenS(Source, Length != nullptr ? Smaller(Room, *Length) : Room);
  // With Length below Room the copy always fits.
  if (Length == nullptr || Room <= *Length) {
    STRING_CHECK(Room > SourceLen, Append ? kAppendFits : kCopyFits, EFI_BUFFER_TOO_SMALL);
  }
  STRING_CHECK(InternalSafeStringNoStrOverlap(Destination, DestMax, Source, SourceLen + 1), kNoOverlap,
               EFI_ACCESS_DENIED);
  CopyUnits(Destination + DestLen, Source, SourceLen);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

BOOLEAN InternalSafeStringNoStrOverlap(const VOID *Base1, UINTN Size1, const VOID *Base2, UINTN Size2) {
  UINTN Start1 = (UINTN)Base1;
  UINTN Start2 = (UINTN)Base2;
  if (Start1 >= Start2 && Start1 < Start2 + Size2 * sizeof(CHAR16)) {
    return FALSE;
  }
  if (Start2 >= Start1 && Start2 < Start1 + Size1 * sizeof(CHAR16)) {
    return FALSE;
  }
  return TRUE;
}

EFI_STATUS StrCopySafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return CopyBounded(Destination, DestMax, Source, nullptr, FALSE);
}

EFI_STATUS StrCopyNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return CopyBounded(Destination, DestMax, Source, &Length, FALSE);
}

EFI_STATUS StrAppendSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return CopyBounded(Destination, DestMax, Source, nullptr, TRUE);
}

EFI_STATUS StrAppendNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return CopyBounded(Destination, DestMax, Source, &Length, TRUE);
}

}  // extern "C"
