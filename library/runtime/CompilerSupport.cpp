// What the compiler expects every image to provide: the C memory functions it emits for large
// copies and zeroing (mapped onto the library's memory operations) and the floating-point
// marker.
#include "library/memory/MemoryLib.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) { return MemCopy(Destination, Source, Length); }

void *memmove(void *Destination, const void *Source, size_t Length) { return MemCopy(Destination, Source, Length); }

void *memset(void *Buffer, int Value, size_t Length) { return MemFill(Buffer, Length, (UINT8)Value); }

int memcmp(const void *Left, const void *Right, size_t Length) {
  INTN Difference = MemCompare(Left, Right, Length);
  return Difference < 0 ? -1 : Difference > 0 ? 1 : 0;
}

int _fltused = 0;

}  // extern "C"
