// The memory routines the compiler may call for copies and fills in the SEC block.
#include "Uefi/UefiBaseType.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  void *Result = Destination;
  __asm__ volatile("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}

void *memset(void *Buffer, int Value, UINTN Length) {
  void *Result = Buffer;
  __asm__ volatile("rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(Value) : "memory");
  return Result;
}
}
