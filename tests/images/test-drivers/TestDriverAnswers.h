// What the configurable test drivers (TestDeviceDriver, TestLegacyDriver) answer through the
// driver configuration and diagnostics protocols, so that the shell's drvcfg and drvdiag meet
// every outcome: standard diagnostics pass, extended ones find a device error (with an error
// type and a text), manufacturing ones are not supported.
#pragma once

#include "Protocol/DriverDiagnostics.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"

// The error type the extended diagnostics report.
inline constexpr EFI_GUID gKapuTestDiagnosticsErrorGuid = {
    0x5C1E0A7D, 0x4B39, 0x4F62, {0x9E, 0x81, 0x3D, 0x27, 0xA6, 0x0B, 0xC4, 0x95}};

// TRUE when Language is the code Code of a driver's SupportedLanguages.
inline BOOLEAN TestLanguageIs(const CHAR8 *Language, const CHAR8 *Code) {
  return Language != nullptr && AsciiStrLength(Language) == AsciiStrLength(Code) &&
         AsciiStrnCompare(Language, Code, AsciiStrLength(Code)) == 0;
}

// The answer of RunDiagnostics for a controller the driver manages, named Name in the text of a
// failed test. The text is boot-services pool, which the caller frees.
inline EFI_STATUS TestDiagnosticsAnswer(EFI_DRIVER_DIAGNOSTIC_TYPE Type, const CHAR16 *Name, EFI_GUID **ErrorType,
                                        UINTN *BufferSize, CHAR16 **Buffer) {
  *ErrorType = nullptr;
  *BufferSize = 0;
  *Buffer = nullptr;
  switch (Type) {
    case EfiDriverDiagnosticTypeStandard:
      return EFI_SUCCESS;
    case EfiDriverDiagnosticTypeExtended: {
      constexpr CHAR16 kFailed[] = u"Extended test failed: ";
      const UINTN Size = sizeof(kFailed) + StrSize(Name) - sizeof(CHAR16);
      CHAR16 *Text = nullptr;
      if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, (VOID **)&Text))) {
        return EFI_OUT_OF_RESOURCES;
      }
      UINTN Used = 0;
      for (UINTN Index = 0; kFailed[Index] != 0; Index++) {
        Text[Used++] = kFailed[Index];
      }
      for (UINTN Index = 0; Name[Index] != 0; Index++) {
        Text[Used++] = Name[Index];
      }
      Text[Used] = 0;
      *ErrorType = const_cast<EFI_GUID *>(&gKapuTestDiagnosticsErrorGuid);
      *BufferSize = Size;
      *Buffer = Text;
      return EFI_DEVICE_ERROR;
    }
    default:
      return EFI_UNSUPPORTED;
  }
}
