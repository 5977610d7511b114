// The platform's service protocols: status-code log lines, the variable lock around the end of
// the DXE phase, and the decompress protocol on the same handle.
#include <cstring>
#include <vector>

#include "Guid/EventGroup.h"
#include "Protocol/Decompress.h"
#include "Protocol/StatusCode.h"
#include "Protocol/VariableLock.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// Exercises the status-code, variable-lock and decompress services through located protocol
// pointers and the service tables, so installation and lookup are covered along with behaviour.
// The fixture installs the protocols over running services and keeps two of the interfaces for the
// tests. Results are judged by the debug log text, by return codes and by what later variable
// calls do. The end of the DXE phase is the turning point of the lock tests: requests made before
// it decide which names refuse writes after it.
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class PlatformProtocolsTest : public ServicesTest {
 protected:
  // The base SetUp has to come first: the install and the lookups below need running services and
  // a valid Bs.
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_EQ(PlatformProtocolsInstall(), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&StatusCode)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gVariableLockProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lock)), EFI_SUCCESS);
  }
  // The value is stored without its terminating NUL, so "two" is three bytes and readers must go
  // by the returned size. An empty string would give size 0, which SetVariable takes as a
  // deletion.
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID &Guid, const char *Value) {
    return Rt->SetVariable(const_cast<CHAR16 *>(Name), &Guid, kBsRt, std::strlen(Value), const_cast<char *>(Value));
  }
  // Zero attributes with zero size is the UEFI form of deleting a variable.
  EFI_STATUS Delete(const CHAR16 *Name, const EFI_GUID &Guid) {
    return Rt->SetVariable(const_cast<CHAR16 *>(Name), &Guid, 0, 0, nullptr);
  }

  // Borrowed pointers to the installed interfaces, filled in by SetUp; the fixture does not free
  // them.
  EFI_STATUS_CODE_PROTOCOL *StatusCode = nullptr;
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
};

// Extended data: the header, then the bytes the log line shows.
struct ReportData {
  EFI_STATUS_CODE_DATA Header;
  UINT8 Bytes[4];
};

TEST_F(PlatformProtocolsTest, EachStatusCodeReportIsOneLogLine) {
  const EFI_GUID Caller = {0x462CAA21, 0x7614, 0x4503, {0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31}};
  // The header declares 3 data bytes although 4 follow it, so AB01F0 is expected in the line and
  // the trailing 0x77 must stay out.
  ReportData Data = {{sizeof(EFI_STATUS_CODE_DATA), 3, TestGuid(1)}, {0xAB, 0x01, 0xF0, 0x77}};
  // The last case passes neither a caller nor data: the caller prints as the zero GUID and the
  // data part is missing altogether, not shown as empty.
  struct Case {
    EFI_STATUS_CODE_TYPE Type;
    EFI_STATUS_CODE_VALUE Value;
    const EFI_GUID *Caller;
    const EFI_STATUS_CODE_DATA *Data;
    const char *Line;
  } Cases[] = {
      {EFI_PROGRESS_CODE, 0x03020002, &Caller, nullptr,
       "status code 00000001 03020002 from 462CAA21-7614-4503-836E-8AB6F4662331\n"},
      {EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0xABCDEF01, &Caller, &Data.Header,
       "status code 80000002 ABCDEF01 from 462CAA21-7614-4503-836E-8AB6F4662331 data AB01F0\n"},
      {EFI_DEBUG_CODE, 0, nullptr, nullptr,
       "status code 00000003 00000000 from 00000000-0000-0000-0000-000000000000\n"},
  };
  for (const Case &Each : Cases) {
    // Reopened for each case, so the exact comparison below sees one report and no earlier lines.
    DebugLogOpen("");
    EXPECT_EQ(StatusCode->ReportStatusCode(Each.Type, Each.Value, 0, Each.Caller, Each.Data), EFI_SUCCESS);
    EXPECT_EQ(DebugLogText(), Each.Line);
  }
  // A header shorter than the record is not followed into the data.
  Data.Header.HeaderSize = 4;
  DebugLogOpen("");
  EXPECT_EQ(StatusCode->ReportStatusCode(EFI_ERROR_CODE, 1, 0, &Caller, &Data.Header), EFI_INVALID_PARAMETER);
  // A refused report must leave no partial line behind either.
  EXPECT_EQ(DebugLogText(), "");
}

TEST_F(PlatformProtocolsTest, LongExtendedDataIsCutInTheLine) {
  // 300 data bytes are 44 more than the line shows: 256 of them appear as 512 hex digits, and
  // "..." marks the cut.
  std::vector<UINT8> Record(sizeof(EFI_STATUS_CODE_DATA) + 300, 0x5A);
  auto *Header = reinterpret_cast<EFI_STATUS_CODE_DATA *>(Record.data());
  *Header = {sizeof(EFI_STATUS_CODE_DATA), 300, TestGuid(2)};
  DebugLogOpen("");
  EXPECT_EQ(StatusCode->ReportStatusCode(EFI_DEBUG_CODE, 7, 0, nullptr, Header), EFI_SUCCESS);
  std::string Shown;
  for (int Index = 0; Index < 256; ++Index) {
    Shown += "5A";
  }
  EXPECT_EQ(DebugLogText(),
            "status code 00000003 00000007 from 00000000-0000-0000-0000-000000000000 data " + Shown + "...\n");
}

TEST_F(PlatformProtocolsTest, LockedVariablesRefuseWritesOnlyAfterEndOfDxe) {
  const EFI_GUID Vendor = TestGuid(10);
  ASSERT_EQ(Set(u"Locked", Vendor, "one"), EFI_SUCCESS);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Locked", &Vendor), EFI_SUCCESS);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Locked", &Vendor), EFI_SUCCESS);  // twice is fine
  // The variable need not exist when its lock is requested; the request then blocks its creation,
  // as the write after the end of DXE checks.
  EXPECT_EQ(Lock->RequestToLock(Lock, u"NotYetThere", &Vendor), EFI_SUCCESS);
  // Until the end of DXE the lock is only a request.
  EXPECT_EQ(Set(u"Locked", Vendor, "two"), EFI_SUCCESS);

  SignalEndOfDxe();
  EXPECT_EQ(Set(u"Locked", Vendor, "three"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Delete(u"Locked", Vendor), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"NotYetThere", Vendor, "x"), EFI_WRITE_PROTECTED);
  char Value[8] = {};
  UINTN Size = sizeof Value;
  ASSERT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Locked"), &Vendor, nullptr, &Size, Value), EFI_SUCCESS);
  // "two" shows both halves of the rule: the write made after the request but before the end of
  // DXE took effect, and the refused write and deletion changed nothing.
  EXPECT_EQ(std::string(Value, Size), "two");
  // Same name under another GUID, another name under the same GUID: not locked.
  const EFI_GUID Other = TestGuid(11);
  EXPECT_EQ(Set(u"Locked", Other, "free"), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Lockedx", Vendor, "free"), EFI_SUCCESS);
  // Requests close at the end of DXE, and a denied one leaves no trace: the next write to the same
  // name still succeeds.
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Lockedx", &Vendor), EFI_ACCESS_DENIED);
  EXPECT_EQ(Set(u"Lockedx", Vendor, "still free"), EFI_SUCCESS);
}

TEST_F(PlatformProtocolsTest, AnImageSignallingTheGroupEndsDxeToo) {
  const EFI_GUID Vendor = TestGuid(12);
  ASSERT_EQ(Lock->RequestToLock(Lock, u"Setting", &Vendor), EFI_SUCCESS);
  EFI_EVENT Event = nullptr;
  // The callback is empty because only membership in the group matters: signalling one member
  // signals the whole group, including the platform's own watch.
  ASSERT_EQ(Bs->CreateEventEx(
                EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [](EFI_EVENT, VOID *) EFIAPI {}, nullptr, &gEfiEndOfDxeEventGroupGuid,
                &Event),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Setting", Vendor, "x"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Other", &Vendor), EFI_ACCESS_DENIED);
}

TEST_F(PlatformProtocolsTest, BadLockRequestsAreRefused) {
  const EFI_GUID Vendor = TestGuid(13);
  EXPECT_EQ(Lock->RequestToLock(Lock, nullptr, &Vendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"", &Vendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Name", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PlatformProtocolsTest, LocksDoNotOutliveTheServices) {
  const EFI_GUID Vendor = TestGuid(14);
  ASSERT_EQ(Lock->RequestToLock(Lock, u"Kept", &Vendor), EFI_SUCCESS);
  SignalEndOfDxe();
  // The request is not repeated after this restart, so a refused write at the end would mean that
  // lock state had survived the shutdown.
  ServicesShutdown();
  Start(Options());
  SignalEndOfDxe();
  EXPECT_EQ(Set(u"Kept", Vendor, "x"), EFI_SUCCESS);
}

TEST_F(PlatformProtocolsTest, DecompressSharesTheHandle) {
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Decompress)),
            EFI_SUCCESS);
  EFI_HANDLE Handles[4];
  // LocateHandle takes and returns this size in bytes, not in handles.
  UINTN Size = sizeof Handles;
  ASSERT_EQ(Bs->LocateHandle(ByProtocol, &gEfiDecompressProtocolGuid, nullptr, &Size, Handles), EFI_SUCCESS);
  VOID *Same = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Handles[0], &gVariableLockProtocolGuid, &Same), EFI_SUCCESS);
  // An empty stream: header only.
  UINT8 Empty[8] = {};
  // Both start at values the checks below would reject, so GetInfo must really write them.
  UINT32 Original = 1, Scratch = 0;
  EXPECT_EQ(Decompress->GetInfo(Decompress, Empty, sizeof Empty, &Original, &Scratch), EFI_SUCCESS);
  EXPECT_EQ(Original, 0u);
  EXPECT_GT(Scratch, 0u);
}

}  // namespace
}  // namespace kapuhost::testing
