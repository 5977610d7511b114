// The PEI exception handlers: which IDT entries get stubs, the hand-over attributes, the report on
// COM1 and the image lookup behind the faulting address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/pei-cpu/PeiCpuInternal.h"
#include "library/pei-cpu/PeiCpuTestMachine.h"
#include "pei/testing/PeiTestBed.h"

namespace {

// COM1 with its transmitter always empty; the characters written (not the divisor) are kept.
struct SerialPort {
  std::string Text;
  uint8_t LineControl = 0;
  SerialPort() {
    cpuhost::SetPortHandler(
        0x3FD, [](uint16_t, unsigned) { return 0x20u; }, nullptr);
    cpuhost::SetPortHandler(0x3FB, nullptr, [this](uint16_t, unsigned, uint32_t Value) { LineControl = Value; });
    cpuhost::SetPortHandler(0x3F8, nullptr, [this](uint16_t, unsigned, uint32_t Value) {
      if ((LineControl & 0x80) == 0) {
        Text.push_back(char(Value));
      }
    });
  }
};

// An IDT of Entries gates with the PEI services pointer of the bed below it.
struct TestIdt {
  std::vector<uint8_t> Bytes;
  explicit TestIdt(size_t Entries) : Bytes(8 + Entries * 16, 0) {
    IA32_DESCRIPTOR Old;
    ReadIdtr(&Old);
    std::memcpy(Bytes.data(), reinterpret_cast<const void *>(Old.Base - 8), 8);
    IA32_DESCRIPTOR Idtr = {static_cast<UINT16>(Entries * 16 - 1), reinterpret_cast<UINTN>(Bytes.data() + 8)};
    WriteIdtr(&Idtr);
  }
  IA32_IDT_GATE &Gate(size_t Vector) { return reinterpret_cast<IA32_IDT_GATE *>(Bytes.data() + 8)[Vector]; }
  UINTN Handler(size_t Vector) {
    const IA32_IDT_GATE &G = Gate(Vector);
    return G.OffsetLow | (UINTN(G.OffsetHigh) << 16) | (UINTN(G.OffsetUpper) << 32);
  }
};

// A PE image header at a page-aligned Base inside host memory, so an address behind it has an
// image to be found in (the lookup walks back from the faulting address).
struct FakePeImage {
  std::vector<uint8_t> Memory = std::vector<uint8_t>(0x3000, 0);
  uint8_t *Base;
  FakePeImage() {
    Base = Memory.data() + (0x1000 - reinterpret_cast<UINTN>(Memory.data()) % 0x1000) % 0x1000;
    Base[0] = 'M';
    Base[1] = 'Z';
    uint32_t Lfanew = 0x80, Entry = 0x400;
    std::memcpy(Base + 0x3C, &Lfanew, 4);
    std::memcpy(Base + 0x80, "PE\0\0", 4);
    uint16_t Magic = 0x20B;
    std::memcpy(Base + 0x80 + 24, &Magic, 2);
    std::memcpy(Base + 0x80 + 24 + 16, &Entry, 4);
  }
  UINTN Inside() const { return reinterpret_cast<UINTN>(Base) + 0x523; }
};

struct ExceptionTest : ::testing::Test {
  peitest::PeiTestBed Bed;
  void SetUp() override {
    ASSERT_TRUE(Bed.Started);
    cpuhost::ResetProcessor();
    peicpuhost::Reset();
    cpuhost::SetCpuidLeaf(1, {0x663, 0, 0, 0});
    cpuhost::Msrs()[0x1B] = 0xFEE00900;
    peicpuhost::Cpu().Cs = 0x38;
  }
};

TEST_F(ExceptionTest, OnlyTheVectorsTheIdtHoldsGetStubs) {
  TestIdt Idt(20);
  ASSERT_EQ(SetupExceptionVectors(nullptr), EFI_SUCCESS);
  EXCEPTION_STUB_TEMPLATE Template;
  GetExceptionStubTemplate(&Template);
  for (size_t Vector = 1; Vector < 20; Vector++) {
    EXPECT_EQ(Idt.Handler(Vector), Template.StubStart + Vector * 15) << Vector;
    EXPECT_EQ(Idt.Gate(Vector).Type, 0x8E) << Vector;
    EXPECT_EQ(Idt.Gate(Vector).Selector, 0x38) << Vector;
  }
  // Vector 0 runs a copy of its stub that carries the handler data after it.
  UINTN Stub0 = Idt.Handler(0);
  EXPECT_NE(Stub0, Template.StubStart);
  EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(Stub0), reinterpret_cast<void *>(Template.StubStart), 15), 0);
  EXCEPTION_HANDLER_DATA *Data;
  std::memcpy(&Data, reinterpret_cast<void *>(Stub0 + 16), sizeof Data);
  EXPECT_EQ(Data->IdtEntryCount, 20u);
  EXPECT_EQ(Data->ReservedVectors[5].Attribute, kVectorNotReserved);
}

TEST_F(ExceptionTest, HandOverAttributes) {
  TestIdt Idt(32);
  Idt.Gate(3) = {0x1234, 8, 0, 0x8E, 0x5678, 0, 0};
  Idt.Gate(14) = {0x4321, 8, 0, 0x8E, 0x8765, 0, 0};
  Idt.Gate(9) = {0x1111, 8, 0, 0x8E, 0, 0, 0};
  const EFI_VECTOR_HANDOFF_INFO List[] = {
      {3, EFI_VECTOR_HANDOFF_HOOK_BEFORE, {}},
      {14, EFI_VECTOR_HANDOFF_HOOK_AFTER, {}},
      {9, EFI_VECTOR_HANDOFF_DO_NOT_HOOK, {}},
      {40, EFI_VECTOR_HANDOFF_HOOK_BEFORE, {}},  // beyond the handled vectors: ignored
      {0, EFI_VECTOR_HANDOFF_LAST_ENTRY, {}},
  };
  ASSERT_EQ(SetupExceptionVectors(List), EFI_SUCCESS);
  EXCEPTION_HANDLER_DATA *Data;
  std::memcpy(&Data, reinterpret_cast<void *>(Idt.Handler(0) + 16), sizeof Data);
  EXPECT_EQ(Data->ReservedVectors[3].PreviousHandler, 0x56781234u);
  EXPECT_EQ(Data->ReservedVectors[14].PreviousHandler, 0x87654321u);
  EXPECT_EQ(Data->ReservedVectors[14].HookAfterStub[1], 14);
  EXPECT_EQ(Idt.Handler(9), 0x1111u);  // left alone

  const EFI_VECTOR_HANDOFF_INFO Bad[] = {{6, 3, {}}, {0, EFI_VECTOR_HANDOFF_LAST_ENTRY, {}}};
  EXPECT_EQ(SetupExceptionVectors(Bad), EFI_INVALID_PARAMETER);
}

TEST_F(ExceptionTest, AHookBeforeVectorIsReportedThenHandedToTheEarlierHandler) {
  TestIdt Idt(32);
  Idt.Gate(3) = {0x1234, 8, 0, 0x8E, 0x5678, 0, 0};
  const EFI_VECTOR_HANDOFF_INFO List[] = {{3, EFI_VECTOR_HANDOFF_HOOK_BEFORE, {}},
                                          {0, EFI_VECTOR_HANDOFF_LAST_ENTRY, {}}};
  ASSERT_EQ(SetupExceptionVectors(List), EFI_SUCCESS);
  SerialPort Com1;
  peicputest::ApicPage Apic;
  peicputest::PmTimerPort Timer;
  FakePeImage Image;
  EXCEPTION_CONTEXT_X64 Context{};
  Context.Rip = Image.Inside();
  EXPECT_EQ(ExceptionCommonDispatch(3, &Context), 0x56781234u);
  EXPECT_EQ(Com1.Text.rfind("!!!! X64 Exception Type - 03(#BP - Breakpoint)  CPU Apic ID - 00000000 !!!!\r\n", 0), 0u)
      << Com1.Text;
}

TEST_F(ExceptionTest, APageFaultReportNamesTheErrorCodeBits) {
  SerialPort Com1;
  peicputest::ApicPage Apic;
  FakePeImage Image;
  EXCEPTION_CONTEXT_X64 Context{};
  Context.ExceptionData = 0x02;
  Context.Rip = Image.Inside();
  Context.Rax = 0x1122334455667788;
  ExceptionDumpHandler(14, &Context);
  EXPECT_NE(Com1.Text.find("!!!! X64 Exception Type - 0E(#PF - Page-Fault)"), std::string::npos);
  EXPECT_NE(Com1.Text.find("ExceptionData - 0000000000000002  I:0 R:0 U:0 W:1 P:0 PK:0 S:0\r\n"), std::string::npos)
      << Com1.Text;
  EXPECT_NE(Com1.Text.find("RAX  - 1122334455667788, RCX - 0000000000000000"), std::string::npos);
  // A vector without an error code has no ExceptionData line.
  Com1.Text.clear();
  ExceptionDumpHandler(6, &Context);
  EXPECT_EQ(Com1.Text.find("ExceptionData"), std::string::npos);
  EXPECT_STREQ(ExceptionName(6), "#UD - Invalid Opcode");
  EXPECT_STREQ(ExceptionName(21), "Reserved");
}

TEST_F(ExceptionTest, TheImageLookupFindsPeAndTeHeadersAndGivesUpAfter16MiB) {
  SerialPort Com1;
  FakePeImage Image;
  uint8_t *Base = Image.Base;
  uint32_t Entry = 0x400;
  UINTN Rip = Image.Inside();
  DumpImageAtIp(Rip);
  char Expected[160];
  std::snprintf(Expected, sizeof Expected,
                "!!!! Find image based on IP(0x%X) (No PDB)  (ImageBase=%016lX, EntryPoint=%016lX) !!!!\r\n",
                static_cast<unsigned>(Rip), static_cast<unsigned long>(reinterpret_cast<UINTN>(Base)),
                static_cast<unsigned long>(reinterpret_cast<UINTN>(Base) + 0x400));
  EXPECT_EQ(Com1.Text, Expected);

  // A TE header: the entry point is corrected by the stripped size.
  std::memset(Base, 0, 0x100);
  Base[0] = 'V';
  Base[1] = 'Z';
  uint16_t Machine = 0x8664, Stripped = 0x1F8;
  std::memcpy(Base + 2, &Machine, 2);
  std::memcpy(Base + 6, &Stripped, 2);
  std::memcpy(Base + 8, &Entry, 4);
  Com1.Text.clear();
  DumpImageAtIp(Rip);
  std::snprintf(Expected, sizeof Expected, "EntryPoint=%016lX",
                static_cast<unsigned long>(reinterpret_cast<UINTN>(Base) + 0x400 + 40 - 0x1F8));
  EXPECT_NE(Com1.Text.find(Expected), std::string::npos) << Com1.Text;

  // More than 16 MiB of memory without a header: the walk stops instead of running on.
  std::vector<uint8_t> Plain(17 * 1024 * 1024, 0);
  Com1.Text.clear();
  DumpImageAtIp(reinterpret_cast<UINTN>(Plain.data()) + Plain.size() - 16);
  EXPECT_EQ(Com1.Text, "!!!! Can't find image information. !!!!\r\n");
}

}  // namespace
