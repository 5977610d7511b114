// A test application for the hosted platform (and, built as HostTrapsDriver, a boot-service driver
// that only reports that it started): its first argument picks one thing a real image
// may do below the library (raw port I/O, a breakpoint, the SEV MSR, Exit with exit data, a
// fault, a hang), and it reports what it saw on the debug console, port 0x402.
#include "Protocol/DevicePath.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleTextOut.h"
#include "library/runtime/ModuleEntry.h"

namespace {

constexpr UINT16 kDebugPort = 0x402;

void OutByte(UINT16 Port, UINT8 Value) { __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }

UINT8 InByte(UINT16 Port) {
  UINT8 Value;
  __asm__ volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

// One byte at a time with "out dx, al".
void Say(const CHAR8 *Text) {
  while (*Text != 0) {
    OutByte(kDebugPort, static_cast<UINT8>(*Text++));
  }
}

// The whole line with one "rep outsb".
void SayAtOnce(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  __asm__ volatile("rep outsb" : "+S"(Text), "+c"(Length) : "d"(kDebugPort) : "memory");
}

void SayHex(UINT64 Value) {
  CHAR8 Text[19] = {'0', 'x'};
  for (int Index = 0; Index < 16; Index++) {
    Text[2 + Index] = "0123456789abcdef"[(Value >> (60 - 4 * Index)) & 0xF];
  }
  Text[18] = 0;
  Say(Text);
}

// The load options without the image name: the text after the first blank.
const CHAR16 *Argument(const EFI_LOADED_IMAGE_PROTOCOL *Loaded) {
  const CHAR16 *Options = static_cast<const CHAR16 *>(Loaded->LoadOptions);
  if (Options == nullptr || Loaded->LoadOptionsSize < sizeof(CHAR16)) {
    return u"";
  }
  while (*Options != 0 && *Options != u' ') {
    Options++;
  }
  while (*Options == u' ') {
    Options++;
  }
  return Options;
}

bool Is(const CHAR16 *Text, const CHAR16 *Word) {
  while (*Word != 0 && *Text == *Word) {
    Text++;
    Word++;
  }
  return *Word == 0 && (*Text == 0 || *Text == u' ');
}

void SayWide(const CHAR16 *Text, UINTN MaxChars) {
  for (UINTN Index = 0; Index < MaxChars && Text[Index] != 0; Index++) {
    OutByte(kDebugPort, Text[Index] < 0x80 ? static_cast<UINT8>(Text[Index]) : '?');
  }
}

struct Context {
  EFI_HANDLE Image;
  EFI_SYSTEM_TABLE *System;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded;
};

EFI_STATUS Ports(const Context &) {
  Say(InByte(kDebugPort) == 0xE9 ? "console=present\n" : "console=absent\n");
  SayAtOnce("one rep outsb line\n");
  const UINT16 Word = 0x4B4F;  // "O", then "K" is dropped: the console takes the low byte of a wider out
  __asm__ volatile("outw %0, %1" : : "a"(Word), "Nd"(kDebugPort));
  Say("\n");
  return EFI_SUCCESS;
}

EFI_STATUS Options(const Context &C) {
  Say("options=[");
  SayWide(static_cast<const CHAR16 *>(C.Loaded->LoadOptions), C.Loaded->LoadOptionsSize / sizeof(CHAR16));
  Say("]\n");
  return EFI_SUCCESS;
}

EFI_STATUS Breakpoint(const Context &) {
  Say("before\n");
  __builtin_debugtrap();
  Say("after\n");
  return EFI_SUCCESS;
}

EFI_STATUS SevMsr(const Context &) {
  UINT32 Low = 0xFFFFFFFF, High = 0xFFFFFFFF;
  __asm__ volatile("rdmsr" : "=a"(Low), "=d"(High) : "c"(0xC0010131u));
  Say("sev=");
  SayHex((static_cast<UINT64>(High) << 32) | Low);
  Say("\n");
  return EFI_SUCCESS;
}

EFI_STATUS ExitWithData(const Context &C) {
  static const CHAR16 Text[] = u"probe exit";
  CHAR16 *Data = nullptr;
  if (C.System->BootServices->AllocatePool(EfiLoaderData, sizeof Text, reinterpret_cast<VOID **>(&Data)) !=
      EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < sizeof Text / sizeof Text[0]; Index++) {
    Data[Index] = Text[Index];
  }
  C.System->BootServices->Exit(C.Image, EFI_ABORTED, sizeof Text, Data);
  Say("not reached\n");
  return EFI_SUCCESS;
}

EFI_STATUS Screen(const Context &C) {
  C.System->ConOut->OutputString(C.System->ConOut, const_cast<CHAR16 *>(u"probe on screen"));
  return EFI_SUCCESS;
}

EFI_STATUS Fault(const Context &) {
  Say("faulting\n");
  *reinterpret_cast<volatile UINT32 *>(static_cast<UINTN>(8)) = 1;
  return EFI_SUCCESS;
}

// A stray write into an interface GUID: the GUID is constant data in the image's read-only
// section, so the write faults instead of changing what every later lookup compares against.
EFI_STATUS WriteGuid(const Context &) {
  Say("writing a GUID\n");
  *reinterpret_cast<volatile UINT32 *>(reinterpret_cast<UINTN>(&gEfiLoadedImageProtocolGuid.Data1)) = 0;
  Say("GUID written\n");
  return EFI_SUCCESS;
}

// A read far above anything an image is given (and above the sanitizers' shadow), then one of
// page 0: under kapu-host's open bus the first reads all ones and the second still faults.
EFI_STATUS OpenBus(const Context &) {
  const UINT32 Far = *reinterpret_cast<volatile UINT32 *>(static_cast<UINTN>(0x2A5A5A5A5000ull + 0x40));
  Say("open bus read ");
  SayHex(Far);
  Say("\npage 0 read\n");
  const UINT32 Low = *reinterpret_cast<volatile UINT32 *>(static_cast<UINTN>(0x10));
  SayHex(Low);
  Say("\nnot reached\n");
  return EFI_SUCCESS;
}

EFI_STATUS Hang(const Context &) {
  Say("hanging\n");
  for (;;) {
    __asm__ volatile("pause");
  }
}

// Where the image came from: its device and the text of its first file-path node.
EFI_STATUS Device(const Context &C) {
  Say(C.Loaded->DeviceHandle != nullptr ? "device=present" : "device=none");
  const EFI_DEVICE_PATH_PROTOCOL *Node = C.Loaded->FilePath;
  if (Node != nullptr && Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP) {
    const UINTN Length = Node->Length[0] | (Node->Length[1] << 8);
    Say(" file=");
    SayWide(reinterpret_cast<const FILEPATH_DEVICE_PATH *>(Node)->PathName,
            (Length - SIZE_OF_FILEPATH_DEVICE_PATH) / 2);
  }
  Say("\n");
  return EFI_SUCCESS;
}

// Waits for an event nothing signals: the platform, not the image, is running when time runs out.
EFI_STATUS WaitForever(const Context &C) {
  EFI_EVENT Event = nullptr;
  if (C.System->BootServices->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Event) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  Say("waiting\n");
  UINTN Index = 0;
  return C.System->BootServices->WaitForEvent(1, &Event, &Index);
}

EFI_STATUS NotFound(const Context &) { return EFI_NOT_FOUND; }

struct Request {
  const CHAR16 *Word;
  EFI_STATUS (*Run)(const Context &);
};

// A table of absolute addresses: the image carries base relocations for it.
constinit const Request mRequests[] = {
    {u"ports", Ports},       {u"options", Options}, {u"int3", Breakpoint}, {u"msr", SevMsr},
    {u"exit", ExitWithData}, {u"screen", Screen},   {u"fault", Fault},     {u"hang", Hang},
    {u"wait", WaitForever},  {u"device", Device},   {u"status", NotFound}, {u"write-guid", WriteGuid},
    {u"open-bus", OpenBus},
};

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
#if KAPU_HOST_TRAPS_DRIVER
  // The driver build only shows that it ran, and stays resident.
  Say("driver started\n");
  return EFI_SUCCESS;
#endif
  Context C{ImageHandle, SystemTable, nullptr};
  if (SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                reinterpret_cast<VOID **>(&C.Loaded)) != EFI_SUCCESS) {
    return EFI_PROTOCOL_ERROR;
  }
  const CHAR16 *What = Argument(C.Loaded);
  for (const Request &Each : mRequests) {
    if (Is(What, Each.Word)) {
      return Each.Run(C);
    }
  }
  Say("unknown request\n");
  return EFI_INVALID_PARAMETER;
}
