// Debug output and assertions.
//
// Messages go to the hypervisor's debug console on I/O port 0x402, which is probed once per
// module (a read returns 0xE9 when it exists). A failed assertion writes
// "ASSERT file(line): expression" and then performs the image's assertion action, chosen at
// build time: the Shell stops at a breakpoint and carries on, every other image stops for ever,
// and host unit tests record the report and carry on. Messages are cut at 255 characters;
// without a console they are not even formatted.
//
//   ASSERT (Index < Count);
//   ASSERT_NOT_NULL (Buffer);           // reported as "Buffer != ((void *) 0)"
//   ASSERT_EFI_ERROR (Status);          // prints the status first
//   DEBUG ((DEBUG_ERROR, "Open failed: %r\n", Status));
#pragma once

#include "Uefi/UefiBaseType.h"

#define DEBUG_INIT 0x00000001
#define DEBUG_WARN 0x00000002
#define DEBUG_LOAD 0x00000004
#define DEBUG_FS 0x00000008
#define DEBUG_POOL 0x00000010
#define DEBUG_PAGE 0x00000020
#define DEBUG_INFO 0x00000040
#define DEBUG_DISPATCH 0x00000080
#define DEBUG_VARIABLE 0x00000100
#define DEBUG_BM 0x00000400
#define DEBUG_BLKIO 0x00001000
#define DEBUG_NET 0x00004000
#define DEBUG_UNDI 0x00010000
#define DEBUG_LOADFILE 0x00020000
#define DEBUG_EVENT 0x00080000
#define DEBUG_GCD 0x00100000
#define DEBUG_CACHE 0x00200000
#define DEBUG_VERBOSE 0x00400000
#define DEBUG_ERROR 0x80000000

#define DEBUG_PORT 0x402
#define DEBUG_PORT_PROBE_VALUE 0xE9
#define DEBUG_MESSAGE_BUFFER_SIZE 256

// What a failed assertion does in this image.
enum DEBUG_ASSERT_ACTION : UINT8 {
  DebugAssertDEADLOOP,    // stop for ever (every deliverable but the Shell)
  DebugAssertBREAKPOINT,  // breakpoint instruction, then carry on (the Shell)
  DebugAssertRECORD,      // host unit tests: hand the report to DebugAssertRecord, carry on
};

// Per-image settings, defined once per image by the build (library/runtime/ImageSettings.cpp)
// and once for host programs by the test support library.
struct DEBUG_IMAGE_SETTINGS {
  DEBUG_ASSERT_ACTION AssertAction;
  BOOLEAN LevelFilter;  // drop messages whose level shares no bit with LevelMask
  UINT32 LevelMask;
};
extern "C" const DEBUG_IMAGE_SETTINGS gDebugImageSettings;

extern "C" {
BOOLEAN DebugPortPresent();
EFIAPI VOID DebugPortPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);
VOID DebugPortAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
BOOLEAN DebugAssertActive();
BOOLEAN DebugPrintActive();
BOOLEAN DebugCodeActive();
// Forgets the probe result (the module is "reloaded"); used by host tests.
VOID DebugPortResetProbe();
// Host programs only: receives every report when the action is DebugAssertRECORD.
VOID DebugAssertRecord(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
}

#define ASSERT(Expression)                              \
  do {                                                  \
    if (DebugAssertActive() && !(Expression)) {         \
      DebugPortAssert(__FILE__, __LINE__, #Expression); \
    }                                                   \
  } while (FALSE)

// Asserts with a fixed text in place of the stringified expression, for checks whose report
// text is part of the module's behaviour.
#define ASSERT_TEXT(Expression, Text)            \
  do {                                           \
    if (DebugAssertActive() && !(Expression)) {  \
      DebugPortAssert(__FILE__, __LINE__, Text); \
    }                                            \
  } while (FALSE)

// The usual pointer precondition, reported as "Name != ((void *) 0)".
#define ASSERT_NOT_NULL(Pointer) ASSERT_TEXT((Pointer) != nullptr, #Pointer " != ((void *) 0)")

#define DEBUG(Arguments)        \
  do {                          \
    if (DebugPrintActive()) {   \
      DebugPortPrint Arguments; \
    }                           \
  } while (FALSE)

// A call that must not fail: the status is printed, then asserted. StatusParameter is evaluated
// once, so it may be the call itself.
#define DEBUG_ASSERT_STATUS(StatusParameter, StatusLine, Text)            \
  do {                                                                    \
    if (DebugAssertActive()) {                                            \
      EFI_STATUS DebugLibCheckedStatus = (StatusParameter);               \
      if (EFI_ERROR(DebugLibCheckedStatus)) {                             \
        if (DebugPrintActive()) {                                         \
          DebugPortPrint(DEBUG_ERROR, StatusLine, DebugLibCheckedStatus); \
        }                                                                 \
        DebugPortAssert(__FILE__, __LINE__, Text);                        \
      }                                                                   \
    }                                                                     \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter) \
  DEBUG_ASSERT_STATUS(StatusParameter, "\nASSERT_EFI_ERROR (Status = %r)\n", "!EFI_ERROR (Status)")

#define ASSERT_RETURN_ERROR(StatusParameter) \
  DEBUG_ASSERT_STATUS(StatusParameter, "\nASSERT_RETURN_ERROR (Status = %r)\n", "!RETURN_ERROR (Status)")

#define DEBUG_CODE(Statements) \
  do {                         \
    if (DebugCodeActive()) {   \
      Statements;              \
    }                          \
  } while (FALSE)

// Behind CR: checks the record's four-character signature (a mismatch asserts "CR has Bad
// Signature") and hands the record on.
template <typename TYPE, typename SIGNATURE>
inline TYPE *DebugSignedRecord(TYPE *Record, SIGNATURE Expected, const CHAR8 *FileName, UINTN LineNumber) {
  if (DebugAssertActive() && Record->Signature != (decltype(Record->Signature))Expected) {
    DebugPortAssert(FileName, LineNumber, "CR has Bad Signature");
  }
  return Record;
}

// Finds the private record that embeds Field at Record, checking its signature. Record is
// evaluated once.
#define CR(Record, TYPE, Field, TestSignature) \
  DebugSignedRecord(BASE_CR(Record, TYPE, Field), TestSignature, __FILE__, __LINE__)
