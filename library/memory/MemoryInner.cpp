// The inner copy, fill and compare routines, built on the string instructions so the compiler
// never turns them into calls of the C memory functions the image itself provides.
#include "library/memory/MemoryInner.h"

VOID InternalCopyForward(UINT8 *Destination, const UINT8 *Source, UINTN Length) {
  UINTN Quads = Length / 8;
  UINTN Rest = Length % 8;
  __asm__ __volatile__("cld; rep movsq" : "+D"(Destination), "+S"(Source), "+c"(Quads) : : "memory");
  __asm__ __volatile__("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Rest) : : "memory");
}

VOID InternalCopyBackward(UINT8 *Destination, const UINT8 *Source, UINTN Length) {
  UINT8 *LastDestination = Destination + Length - 1;
  const UINT8 *LastSource = Source + Length - 1;
  __asm__ __volatile__("std; rep movsb; cld" : "+D"(LastDestination), "+S"(LastSource), "+c"(Length) : : "memory");
}

VOID InternalFill8(UINT8 *Buffer, UINTN Length, UINT8 Value) {
  __asm__ __volatile__("cld; rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(Value) : "memory");
}

VOID InternalFill16(UINT16 *Buffer, UINTN Count, UINT16 Value) {
  __asm__ __volatile__("cld; rep stosw" : "+D"(Buffer), "+c"(Count) : "a"(Value) : "memory");
}

VOID InternalZero(UINT8 *Buffer, UINTN Length) {
  UINTN Quads = Length / 8;
  UINTN Rest = Length % 8;
  __asm__ __volatile__("cld; rep stosq" : "+D"(Buffer), "+c"(Quads) : "a"(0ULL) : "memory");
  __asm__ __volatile__("rep stosb" : "+D"(Buffer), "+c"(Rest) : "a"(0ULL) : "memory");
}

INTN InternalCompare(const UINT8 *Destination, const UINT8 *Source, UINTN Length) {
  // Bytes compared one at a time up to the first difference; volatile reads keep the loop
  // from becoming a memcmp call.
  const volatile UINT8 *Left = Destination;
  const volatile UINT8 *Right = Source;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }
  return 0;
}
