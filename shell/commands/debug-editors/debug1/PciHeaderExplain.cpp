// The common header of a function's configuration space, field by field.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Prints the first sixteen bytes of a configuration space, the part laid out alike for every
// header type, through message strings. ExplainPciHeader reads the registers from the copy in
// offset order for the most part and hands the Command and Status words to PrintBits, which prints
// one message per table row. Nothing is kept between calls, so the order of the print calls is the
// layout of the output.
struct BIT_MESSAGE {
  UINTN Bit;
  EFI_STRING_ID Message;
};

// N comes from the table itself, so a row can be added without a count to update. With Command
// 0x0006 the rows for bits 1 and 2 print 1 and the others 0.
template <UINTN N>
VOID PrintBits(UINT16 Value, const BIT_MESSAGE (&Bits)[N]) {
  for (const BIT_MESSAGE &Each : Bits) {
    CmdLibPrint(Each.Message, (Value >> Each.Bit) & 1);
  }
}

constinit const BIT_MESSAGE mCommandBits[] = {{0, STR_PCI2_SPACE_ACCESS_ENABLED}, {1, STR_PCI2_MEMORY_SPACE},
                                              {2, STR_PCI2_BEHAVE_BUS_MASTER},    {3, STR_PCI2_MONITOR_SPECIAL_CYCLE},
                                              {4, STR_PCI2_MEM_WRITE_INVALIDATE}, {5, STR_PCI2_PALETTE_SNOOPING},
                                              {6, STR_PCI2_ASSERT_PERR},          {7, STR_PCI2_DO_ADDR_STEPPING},
                                              {8, STR_PCI2_SERR_DRIVER},          {9, STR_PCI2_FAST_BACK_2}};
// Kept apart from the error bits because the two-bit DEVSEL field is printed between the two
// groups.
constinit const BIT_MESSAGE mStatusBits[] = {
    {4, STR_PCI2_NEW_CAPABILITIES}, {5, STR_PCI2_66_CAPABLE}, {7, STR_PCI2_FAST_BACK}, {8, STR_PCI2_MASTER_DATA}};
constinit const BIT_MESSAGE mStatusErrorBits[] = {{11, STR_PCI2_SIGNALED_TARGET},
                                                  {12, STR_PCI2_RECEIVED_TARGET},
                                                  {13, STR_PCI2_RECEIVED_MASTER},
                                                  {14, STR_PCI2_SIGNALED_ERROR},
                                                  {15, STR_PCI2_DETECTED_ERROR}};
constinit const EFI_STRING_ID mDevselTiming[] = {STR_PCI2_FAST, STR_PCI2_MEDIUM, STR_PCI2_SLOW, STR_PCI2_RESERVED_2};
constinit const EFI_STRING_ID mLayouts[] = {STR_PCI2_PCI_DEVICE, STR_PCI2_P2P_BRIDGE, STR_PCI2_CARDBUS_BRIDGE};

}  // namespace

VOID ExplainPciHeader(const PCI_CONFIG_COPY &Config) {
  ShellLibPrintAt(-1, -1, u"\r\n");
  CmdLibPrint(STR_PCI2_VENDOR, 0, Config.Read16(0), 2, Config.Read16(2));
  const UINT16 Command = Config.Read16(4);
  CmdLibPrint(STR_PCI2_COMMAND, 4, Command);
  PrintBits(Command, mCommandBits);
  const UINT16 Status = Config.Read16(6);
  CmdLibPrint(STR_PCI2_STATUS, 6, Status);
  PrintBits(Status, mStatusBits);
  CmdLibPrint(STR_PCI2_DEVSEL_TIMING);
  // Bits 10:9 pick the name: Status 0x0210 gives index 1, medium. The mask keeps the index within
  // the four entries.
  CmdLibPrint(mDevselTiming[(Status >> 9) & 3]);
  PrintBits(Status, mStatusErrorBits);
  ShellLibPrintAt(-1, -1, u"\r\n");
  CmdLibPrint(STR_PCI2_REVISION_ID, 8, Config.Read8(8));
  const UINT8 Bist = Config.Read8(0xF);
  CmdLibPrint(STR_PCI2_BIST, 0x0F);
  // Bit 7 tells whether a self test exists; the completion code in the low four bits has a meaning
  // only then.
  if ((Bist & 0x80) != 0) {
    CmdLibPrint(STR_PCI2_CAPABLE_RETURN, Bist & 0xF);
  } else {
    CmdLibPrint(STR_PCI2_INCAPABLE);
  }
  CmdLibPrint(STR_PCI2_CACHE_LINE_SIZE, 0x0C, Config.Read8(0xC));
  CmdLibPrint(STR_PCI2_LATENCY_TIMER, 0x0D, Config.Read8(0xD));
  const UINT8 HeaderType = Config.Read8(0xE);
  CmdLibPrint(STR_PCI2_HEADER_TYPE, 0x0E, HeaderType);
  CmdLibPrint((HeaderType & 0x80) != 0 ? STR_PCI2_MULTI_FUNCTION : STR_PCI2_SINGLE_FUNCTION);
  // Bit 7 is the multi-function flag and must be removed first: 0x81 is layout 1, a PCI-to-PCI
  // bridge.
  const UINT8 Layout = HeaderType & 0x7F;
  CmdLibPrint(Layout < 3 ? mLayouts[Layout] : STR_PCI2_RESERVED);
  CmdLibPrint(STR_PCI2_CLASS);
  PrintPciClassCode(Config.Bytes + 9, TRUE);
  ShellLibPrintAt(-1, -1, u"\r\n");
}
