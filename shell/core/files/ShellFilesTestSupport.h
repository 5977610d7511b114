// Host tests of the shell file and path code: kapu-host services and text services under the
// library globals (kapu-host's in-process harness), a console output that records what is
// printed, and a small in-memory EFI_FILE_PROTOCOL holding bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/SimpleFileSystem.h"
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/testing/HostTesting.h"

namespace shellfilestest {

// Records every OutputString into Text.
struct CaptureConsole {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode{3, 1, 0x1F, 4, 5, 1};
  std::u16string Text;

  CaptureConsole() {
    Protocol.OutputString = OutputString;
    Protocol.QueryMode = QueryMode;
    Protocol.Mode = &Mode;
  }
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
    auto *Self = reinterpret_cast<CaptureConsole *>(This);
    Self->Text += String;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                     UINTN *Rows) {
    *Columns = 80 + ModeNumber;
    *Rows = 25;
    return EFI_SUCCESS;
  }
};
static_assert(offsetof(CaptureConsole, Protocol) == 0);

// A file of bytes: Read, Write (ShortWrite caps each write), positions and size information.
struct ByteFile {
  EFI_FILE_PROTOCOL Protocol{};
  std::string Data;
  UINT64 Position = 0;
  UINTN ShortWrite = ~(UINTN)0;
  unsigned Closes = 0;

  explicit ByteFile(std::string Content) : Data(std::move(Content)) {
    Protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
    Protocol.Close = Close;
    Protocol.Read = Read;
    Protocol.Write = Write;
    Protocol.GetPosition = GetPosition;
    Protocol.SetPosition = SetPosition;
    Protocol.GetInfo = GetInfo;
  }
  static ByteFile *Self(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<ByteFile *>(This); }
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This) {
    Self(This)->Closes++;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
    *Position = Self(This)->Position;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
    Self(This)->Position = Position;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
    ByteFile *File = Self(This);
    UINTN Left = File->Position < File->Data.size() ? File->Data.size() - File->Position : 0;
    if (*Size > Left) {
      *Size = Left;
    }
    memcpy(Buffer, File->Data.data() + File->Position, *Size);
    File->Position += *Size;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
    ByteFile *File = Self(This);
    if (*Size > File->ShortWrite) {
      *Size = File->ShortWrite;
    }
    File->Data.replace(File->Position, *Size, static_cast<const char *>(Buffer), *Size);
    File->Position += *Size;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *Size, VOID *Buffer) {
    if (*Size < sizeof(EFI_FILE_INFO)) {
      *Size = sizeof(EFI_FILE_INFO);
      return EFI_BUFFER_TOO_SMALL;
    }
    auto *Info = static_cast<EFI_FILE_INFO *>(Buffer);
    memset(Info, 0, sizeof(EFI_FILE_INFO));
    Info->Size = sizeof(EFI_FILE_INFO);
    Info->FileSize = Self(This)->Data.size();
    return EFI_SUCCESS;
  }
};
static_assert(offsetof(ByteFile, Protocol) == 0);

// Fresh kapu-host services, text services (collation, device-path text) and library globals for
// every test (the in-process harness, with its pool bridge); the system table's console output and
// standard error are CaptureConsoles. A test ends with no assertion report left.
class HostShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kapuhost::testing::InProcessTables Tables = kapuhost::testing::StartHostServices({});
    St = Tables.St;
    ASSERT_NE(St, nullptr);
    ImageHandle = Tables.ImageHandle;
    St->ConOut = &Console.Protocol;
    St->StdErr = &ErrorConsole.Protocol;
    kapuhost::UpdateTableCrcs();
  }
  void TearDown() override {
    kapuhost::testing::ExpectNoAssertions();
    kapuhost::testing::StopHostServices();
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  CaptureConsole Console;
  CaptureConsole ErrorConsole;
};

// The UTF-16 units of Bytes (an even count).
inline std::u16string UnitsOf(const void *Bytes, size_t Size) {
  std::u16string Text(Size / 2, u'\0');
  memcpy(Text.data(), Bytes, Size & ~size_t(1));
  return Text;
}

}  // namespace shellfilestest
