// Building a string from its end: text is inserted in front of a growing pool buffer.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

extern "C" {

CHAR16 *PrependStringGrow(CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source) {
  ASSERT(Destination != ((void *)0) && CurrentSize != ((void *)0) && Source != ((void *)0));
  if (Destination == nullptr || CurrentSize == nullptr) {
    return nullptr;
  }
  if (Source == nullptr) {
    return *Destination;  // nothing to insert
  }
  UINTN DestinationStartSize = *Destination != nullptr ? StrSize(*Destination) : 0;
  ASSERT(DestinationStartSize <= *CurrentSize);
  // The buffer holds at least the present string, whatever the caller's size says.
  UINTN OldSize = DestinationStartSize > *CurrentSize ? DestinationStartSize : *CurrentSize;
  UINTN CopySize = StrSize(Source);
  if (CopySize == 0) {
    return *Destination;  // a misaligned source, already reported
  }
  UINTN NewSize = OldSize;
  while (NewSize < DestinationStartSize + CopySize) {
    NewSize += 2 * CopySize;
  }

  CHAR16 *Grown = (CHAR16 *)PoolReallocate(OldSize, NewSize, *Destination);
  if (Grown == nullptr) {
    // The old string is left untouched by a failed reallocation: free it rather than lose it.
    if (*Destination != nullptr) {
      PoolFree(*Destination);
    }
    *Destination = nullptr;
    *CurrentSize = 0;
    return nullptr;
  }
  *Destination = Grown;
  *CurrentSize = NewSize;
  UINTN SourceBytes = CopySize - sizeof(CHAR16);
  if (DestinationStartSize != 0) {
    MemCopy((UINT8 *)Grown + SourceBytes, Grown, DestinationStartSize);
  }
  MemCopy(Grown, Source, SourceBytes);
  return Grown;
}

}  // extern "C"
