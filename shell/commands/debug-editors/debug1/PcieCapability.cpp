// The PCI Express capability structure, register by register, each decoded field on a line.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Prints the registers of a PCI Express capability raw and, where the function's type gives them a
// meaning, field by field. FindPcieCapability yields the structure's offset; ExplainPcieCapability
// joins it with the copy and the port type in a view, walks the register table and passes the view
// to each decoder that applies. Decoders read their register again through the view and print
// through the small label-and-value helpers. The data shared between them are constant tables, so
// a decoder depends on nothing an earlier one did.
enum PCIE_REGISTER_GROUP : UINT8 {
  PcieGroupCommon = 0,
  PcieGroupDevice = 1,
  PcieGroupLink = 2,
  PcieGroupSlot = 3,
  PcieGroupRoot = 4,
  // Must stay the highest value: the table walk goes on while a row's group is at most
  // PcieGroupRoot, so this one stops it.
  PcieGroupEnd = 5
};

// What a decoder reads: the copy, the capability's offset and the function's device/port type.
struct PCIE_VIEW {
  // A reference, not a copy of the 4 KB space, so a view must not outlive the configuration it was
  // built from.
  const PCI_CONFIG_COPY &Config;
  UINTN Capability;
  UINT32 Type;
  // Offset counts from the start of the capability, not of the space. The result is cut to 32
  // bits, enough for the widths used here. A capability at 0xFC has its register 0x0C at 0x108,
  // which reads as 0 when the extended space is not held.
  UINT32 Register(UINTN Offset, UINTN Size) const { return (UINT32)Config.Read(Capability + Offset, Size); }
};

typedef VOID (*PCIE_DECODER)(const PCIE_VIEW &View);

// One register: its raw line is printed from StringId, Offset and Width, and Decoder, when not
// null, adds the field lines if Group applies to the function.
struct PCIE_REGISTER_ROW {
  EFI_STRING_ID StringId;
  UINT8 Offset;
  UINT8 Width;  // 0: 8 bits, 1: 16, 2: 32
  PCIE_DECODER Decoder;
  PCIE_REGISTER_GROUP Group;
};

// Indexed by the device/port type. Entries 2 and 3 name no type but keep the later names on their
// codes. The type is four bits wide and the table ends at 10, so a reader has to check the index
// first.
constinit const CHAR16 *const mPortTypes[] = {u"PCI Express Endpoint",
                                              u"Legacy PCI Express Endpoint",
                                              u"Unknown Type",
                                              u"Unknonw Type",
                                              u"Root Port of PCI Express Root Complex",
                                              u"Upstream Port of PCI Express Switch",
                                              u"Downstream Port of PCI Express Switch",
                                              u"PCI Express to PCI/PCI-X Bridge",
                                              u"PCI/PCI-X to PCI Express Bridge",
                                              u"Root Complex Integrated Endpoint",
                                              u"Root Complex Event Collector"};
// Eight names for a three-bit code, so a value masked with 7 needs no range check; the L0s table
// below relies on the same.
constinit const CHAR16 *const mL1Latency[] = {u"Less than 1us",
                                              u"1us to less than 2us",
                                              u"2us to less than 4us",
                                              u"4us to less than 8us",
                                              u"8us to less than 16us",
                                              u"16us to less than 32us",
                                              u"32us-64us",
                                              u"More than 64us"};
constinit const CHAR16 *const mL0sLatency[] = {u"Less than 64ns",
                                               u"64ns to less than 128ns",
                                               u"128ns to less than 256ns",
                                               u"256ns to less than 512ns",
                                               u"512ns to less than 1us",
                                               u"1us to less than 2us",
                                               u"2us-4us",
                                               u"More than 4us"};
constinit const CHAR16 *const mAspmControl[] = {u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled",
                                                u"L0s and L1 Entry Enabled"};
// Multipliers for a power limit held in a separate field. The two are printed apart, not
// multiplied: a limit of 250 with scale 1 stands for 25.
constinit const CHAR16 *const mPowerScale[] = {u"1.0x", u"0.1x", u"0.01x", u"0.001x"};
constinit const CHAR16 *const mIndicator[] = {u"Reserved", u"On", u"Blink", u"Off"};

// Types 0 and 1 are the PCI Express and legacy endpoints, 9 the one integrated in the root
// complex. They share the acceptable-latency and function-reset fields.
BOOLEAN IsEndpoint(UINT32 Type) { return Type == 0 || Type == 1 || Type == 9; }

// Value is the whole register, not the extracted bit; the shift and mask happen here. The number
// in the label is only text and has to agree with BitNumber by hand.
VOID Bit(UINTN Column, const CHAR16 *Label, UINT32 Value, UINTN BitNumber) {
  PrintPciFieldLabel(Column, Label);
  ShellLibPrintAt(-1, -1, u"%E%d%N\r\n", (Value >> BitNumber) & 1);
}
VOID Text(UINTN Column, const CHAR16 *Label, const CHAR16 *Value) {
  PrintPciFieldLabel(Column, Label);
  ShellLibPrintAt(-1, -1, u"%E%s%N\r\n", Value);
}
// Format is handed on as it is, so it must take exactly one 32-bit value and bring its own
// highlighting and line end.
VOID Number(UINTN Column, const CHAR16 *Label, const CHAR16 *Format, UINT32 Value) {
  PrintPciFieldLabel(Column, Label);
  ShellLibPrintAt(-1, -1, Format, Value);
}
struct BIT_LABEL {
  UINTN Bit;
  const CHAR16 *Label;
};
// Prints the rows in table order. A decoder with a wider field between two runs of single bits
// uses two tables, so that the output stays in register order.
template <UINTN N>
VOID Bits(UINTN Column, UINT32 Value, const BIT_LABEL (&Labels)[N]) {
  for (const BIT_LABEL &Each : Labels) {
    Bit(Column, Each.Label, Value, Each.Bit);
  }
}

// Shared by payload and read request sizes, which use the same code: 0 is 128 bytes, 1 is 256 and
// 5 is 4096. Codes 6 and 7 fit the three-bit field but stand for no size.
VOID PayloadSize(UINTN Column, const CHAR16 *Label, UINT32 Code) {
  PrintPciFieldLabel(Column, Label);
  if (Code <= 5) {
    ShellLibPrintAt(-1, -1, u"%E%d bytes%N\r\n", 128 << Code);
  } else {
    ShellLibPrintAt(-1, -1, u"%EUnknown%N\r\n");
  }
}

VOID DecodeCapabilityRegister(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(2, 2);
  Number(36, u"Capability Version(3:0)", u"%E0x%04x%N\r\n", Value & 0xF);
  Text(36, u"Device/PortType(7:4)", View.Type <= 10 ? mPortTypes[View.Type] : u"Unknown Type");
  // The slot bit is shown for root ports and switch downstream ports only, the same two types for
  // which GroupDecodes looks at it.
  if (View.Type == 4 || View.Type == 6) {
    Bit(36, u"Slot Implemented(8)", Value, 8);
  }
  Number(36, u"Interrupt Message Number(13:9)", u"%E0x%05x%N\r\n", (Value >> 9) & 0x1F);
}

VOID DecodeDeviceCapabilities(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(4, 4);
  PayloadSize(44, u"Max_Payload_Size Supported(2:0)", Value & 7);
  Number(44, u"Phantom Functions Supported(4:3)", u"%E%d%N\r\n", (Value >> 3) & 3);
  // The bit chooses between two tag widths, so the width is printed instead of the bit: 8 when
  // set, 5 when clear.
  Number(44, u"Extended Tag Field Supported(5)", u"%E%d-bit Tag field supported%N\r\n", (Value >> 5) & 1 ? 8 : 5);
  if (IsEndpoint(View.Type)) {
    const UINT32 L0s = (Value >> 6) & 7;
    PrintPciFieldLabel(44, u"Endpoint L0s Acceptable Latency(8:6)");
    // The code changes unit halfway: 0 to 3 give 64, 128, 256 and 512 ns, 4 to 6 give 1, 2 and 4
    // us, and 7 means no limit. Subtracting 4 restarts the doubling at 1 us.
    if (L0s <= 3) {
      ShellLibPrintAt(-1, -1, u"%EMaximum of %d ns%N\r\n", 64 << L0s);
    } else if (L0s <= 6) {
      ShellLibPrintAt(-1, -1, u"%EMaximum of %d us%N\r\n", 1 << (L0s - 4));
    } else {
      ShellLibPrintAt(-1, -1, u"%ENo limit%N\r\n");
    }
    const UINT32 L1 = (Value >> 9) & 7;
    PrintPciFieldLabel(44, u"Endpoint L1 Acceptable Latency(11:9)");
    // Here the unit is microseconds throughout: code 0 is 1 us and code 6 is 64 us, leaving 7 for
    // no limit.
    if (L1 <= 6) {
      ShellLibPrintAt(-1, -1, u"%EMaximum of %d us%N\r\n", 1 << L1);
    } else {
      ShellLibPrintAt(-1, -1, u"%ENo limit%N\r\n");
    }
  }
  Bit(44, u"Role-based Error Reporting(15)", Value, 15);
  // The captured power limit is shown for a switch's upstream port and function level reset for
  // endpoints; other types get neither line.
  if (View.Type == 5) {
    Number(44, u"Captured Slot Power Limit Value(25:18)", u"%E0x%02x%N\r\n", (Value >> 18) & 0xFF);
    Text(44, u"Captured Slot Power Limit Scale(27:26)", mPowerScale[(Value >> 26) & 3]);
  } else if (IsEndpoint(View.Type)) {
    Bit(44, u"Function Level Reset Capability(28)", Value, 28);
  }
}

VOID DecodeDeviceControl(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(8, 2);
  static constexpr BIT_LABEL kFirst[] = {{0, u"Correctable Error Reporting Enable(0)"},
                                         {1, u"Non-Fatal Error Reporting Enable(1)"},
                                         {2, u"Fatal Error Reporting Enable(2)"},
                                         {3, u"Unsupported Request Reporting Enable(3)"},
                                         {4, u"Enable Relaxed Ordering(4)"}};
  static constexpr BIT_LABEL kSecond[] = {{8, u"Extended Tag Field Enable(8)"},
                                          {9, u"Phantom Functions Enable(9)"},
                                          {10, u"Auxiliary (AUX) Power PM Enable(10)"},
                                          {11, u"Enable No Snoop(11)"}};
  // The calls follow the bit positions: flags 0 to 4, the payload size in 7:5, flags 8 to 11, then
  // the read request size in 14:12.
  Bits(44, Value, kFirst);
  PayloadSize(44, u"Max_Payload_Size(7:5)", (Value >> 5) & 7);
  Bits(44, Value, kSecond);
  PayloadSize(44, u"Max_Read_Request_Size(14:12)", (Value >> 12) & 7);
  // Bit 15 is given this meaning only for type 7, the PCI Express to PCI/PCI-X bridge, so other
  // types print no line for it.
  if (View.Type == 7) {
    Bit(42, u"Bridge Configuration Retry Enable(15)", Value, 15);
  }
}

VOID DecodeDeviceStatus(const PCIE_VIEW &View) {
  static constexpr BIT_LABEL kBits[] = {{0, u"Correctable Error Detected(0)"}, {1, u"Non-Fatal Error Detected(1)"},
                                        {2, u"Fatal Error Detected(2)"},       {3, u"Unsupported Request Detected(3)"},
                                        {4, u"AUX Power Detected(4)"},         {5, u"Transactions Pending(5)"}};
  Bits(44, View.Register(0xA, 2), kBits);
}

// Otherwise is the text for codes outside 1 to 3, since the callers word it differently: the
// capability says Unknown, the status Reserved.
const CHAR16 *LinkSpeed(UINT32 Code, const CHAR16 *Otherwise) {
  return Code == 1 ? u"2.5 GT/s" : Code == 2 ? u"5.0 GT/s" : Code == 3 ? u"8.0 GT/s" : Otherwise;
}

VOID DecodeLinkCapabilities(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0xC, 4);
  static constexpr const CHAR16 *kAspm[] = {u"Not", u"L0s", u"L1", u"L0s and L1"};
  // With a register value of 0x43 the low four bits are 3, giving 8.0 GT/s, and bits 9:4 are 4,
  // giving x4.
  Text(54, u"Maximum Link Speed(3:0)", LinkSpeed(Value & 0xF, u"Unknown"));
  Number(54, u"Maximum Link Width(9:4)", u"%Ex%d%N\r\n", (Value >> 4) & 0x3F);
  PrintPciFieldLabel(54, u"Active State Power Management Support(11:10)");
  // The table holds only the start of the phrase, so code 0 reads as Not Supported and code 3 as
  // L0s and L1 Supported.
  ShellLibPrintAt(-1, -1, u"%E%s Supported%N\r\n", kAspm[(Value >> 10) & 3]);
  Text(54, u"L0s Exit Latency(14:12)", mL0sLatency[(Value >> 12) & 7]);
  Text(54, u"L1 Exit Latency(17:15)", mL1Latency[(Value >> 15) & 7]);
  static constexpr BIT_LABEL kBits[] = {{18, u"Clock Power Management(18)"},
                                        {19, u"Surprise Down Error Reporting Capable(19)"},
                                        {20, u"Data Link Layer Link Active Reporting Capable(20)"},
                                        {21, u"Link Bandwidth Notification Capability(21)"}};
  Bits(54, Value, kBits);
  // The shift alone isolates the field: the value is unsigned and 32 bits wide, so just bits 31:24
  // remain.
  Number(54, u"Port Number(31:24)", u"%E0x%02x%N\r\n", Value >> 24);
}

VOID DecodeLinkControl(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x10, 2);
  Text(54, u"Active State Power Management Control(1:0)", mAspmControl[Value & 3]);
  // The read completion boundary is left out for both kinds of switch port, types 5 and 6.
  // Elsewhere a set bit means 128 bytes and a clear one 64.
  if (View.Type != 5 && View.Type != 6) {
    Number(54, u"Read Completion Boundary (RCB)(3)", u"%E%d byte%N\r\n", (Value >> 3) & 1 ? 128 : 64);
  }
  // Of the named types that have link registers decoded, this leaves the root port, the switch
  // downstream port and the PCI to PCI Express bridge.
  if (View.Type != 0 && View.Type != 1 && View.Type != 5 && View.Type != 7 && View.Type != 9) {
    Bit(54, u"Link Disable(4)", Value, 4);
  }
  static constexpr BIT_LABEL kBits[] = {{6, u"Common Clock Configuration(6)"},
                                        {7, u"Extended Synch(7)"},
                                        {8, u"Enable Clock Power Management(8)"},
                                        {9, u"Hardware Autonomous Width Disable(9)"},
                                        {10, u"Link Bandwidth Management Interrupt Enable(10)"},
                                        {11, u"Link Autonomous Bandwidth Interrupt Enable(11)"}};
  Bits(54, Value, kBits);
}

VOID DecodeLinkStatus(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x12, 2);
  // The fields sit where they do in the link capabilities, but hold the current state: 0x42 is 5.0
  // GT/s at x4, even on a link whose maximum is 8.0 GT/s.
  Text(54, u"Current Link Speed(3:0)", LinkSpeed(Value & 0xF, u"Reserved"));
  Number(54, u"Negotiated Link Width(9:4)", u"%Ex%d%N\r\n", (Value >> 4) & 0x3F);
  static constexpr BIT_LABEL kBits[] = {{11, u"Link Training(11)"},
                                        {12, u"Slot Clock Configuration(12)"},
                                        {13, u"Data Link Layer Link Active(13)"},
                                        {14, u"Link Bandwidth Management Status(14)"},
                                        {15, u"Link Autonomous Bandwidth Status(15)"}};
  Bits(54, Value, kBits);
}

// Reached only when GroupDecodes has found a port with an implemented slot; the decoder itself
// does not check the type again. The same goes for slot control and slot status.
VOID DecodeSlotCapabilities(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x14, 4);
  static constexpr BIT_LABEL kBits[] = {{0, u"Attention Button Present(0)"}, {1, u"Power Controller Present(1)"},
                                        {2, u"MRL Sensor Present(2)"},       {3, u"Attention Indicator Present(3)"},
                                        {4, u"Power Indicator Present(4)"},  {5, u"Hot-Plug Surprise(5)"},
                                        {6, u"Hot-Plug Capable(6)"}};
  Bits(54, Value, kBits);
  Number(54, u"Slot Power Limit Value(14:7)", u"%E0x%02x%N\r\n", (Value >> 7) & 0xFF);
  Text(54, u"Slot Power Limit Scale(16:15)", mPowerScale[(Value >> 15) & 3]);
  Bit(54, u"Electromechanical Interlock Present(17)", Value, 17);
  Bit(54, u"No Command Completed Support(18)", Value, 18);
  // The slot number fills the top 13 bits, so no mask is needed: 0x00080000 gives slot 1.
  Number(54, u"Physical Slot Number(31:19)", u"%E%d%N\r\n", Value >> 19);
}

VOID DecodeSlotControl(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x18, 2);
  static constexpr BIT_LABEL kBits[] = {
      {0, u"Attention Button Pressed Enable(0)"},    {1, u"Power Fault Detected Enable(1)"},
      {2, u"MRL Sensor Changed Enable(2)"},          {3, u"Presence Detect Changed Enable(3)"},
      {4, u"Command Completed Interrupt Enable(4)"}, {5, u"Hot-Plug Interrupt Enable(5)"}};
  Bits(54, Value, kBits);
  // Both indicators use the same two-bit code, where 1 is on, 2 is blink and 3 is off; 0 is
  // reserved.
  Text(54, u"Attention Indicator Control(7:6)", mIndicator[(Value >> 6) & 3]);
  Text(54, u"Power Indicator Control(9:8)", mIndicator[(Value >> 8) & 3]);
  PrintPciFieldLabel(54, u"Power Controller Control(10)");
  ShellLibPrintAt(-1, -1, u"%EPower %s", (Value >> 10) & 1 ? u"Off%N\r\n" : u"On%N\r\n");
  Bit(54, u"Electromechanical Interlock Control(11)", Value, 11);
  Bit(54, u"Data Link Layer State Changed Enable(12)", Value, 12);
}

VOID DecodeSlotStatus(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x1A, 2);
  static constexpr BIT_LABEL kBits[] = {{0, u"Attention Button Pressed(0)"},
                                        {1, u"Power Fault Detected(1)"},
                                        {2, u"MRL Sensor Changed(2)"},
                                        {3, u"Presence Detect Changed(3)"},
                                        {4, u"Command Completed(4)"}};
  Bits(41, Value, kBits);
  PrintPciFieldLabel(41, u"MRL Sensor State(5)");
  ShellLibPrintAt(-1, -1, u"%EMRL %s", (Value >> 5) & 1 ? u" Opened%N\r\n" : u" Closed%N\r\n");
  PrintPciFieldLabel(41, u"Presence Detect State(6)");
  ShellLibPrintAt(-1, -1, (Value >> 6) & 1 ? u"%ECard Present in slot%N\r\n" : u"%ESlot Empty%N\r\n");
  PrintPciFieldLabel(41, u"Electromechanical Interlock Status(7)");
  ShellLibPrintAt(-1, -1, u"%EElectromechanical Interlock %s",
                  (Value >> 7) & 1 ? u"Engaged%N\r\n" : u"Disengaged%N\r\n");
  Bit(41, u"Data Link Layer State Changed(8)", Value, 8);
}

VOID DecodeRootControl(const PCIE_VIEW &View) {
  static constexpr BIT_LABEL kBits[] = {{0, u"System Error on Correctable Error Enable(0)"},
                                        {1, u"System Error on Non-Fatal Error Enable(1)"},
                                        {2, u"System Error on Fatal Error Enable(2)"},
                                        {3, u"PME Interrupt Enable(3)"},
                                        {4, u"CRS Software Visibility Enable(4)"}};
  Bits(48, View.Register(0x1C, 2), kBits);
}

VOID DecodeRootCapabilities(const PCIE_VIEW &View) {
  Bit(48, u"CRS Software Visibility(0)", View.Register(0x1E, 2), 0);
}

VOID DecodeRootStatus(const PCIE_VIEW &View) {
  const UINT32 Value = View.Register(0x20, 4);
  // The requester ID is the low half of the register and is printed as one number, not split into
  // bus, device and function.
  Number(48, u"PME Requester ID(15:0)", u"%E0x%04x%N\r\n", Value & 0xFFFF);
  Bit(48, u"PME Status(16)", Value, 16);
  Bit(48, u"PME Pending(17)", Value, 17);
}

// Rows are printed in this order, which is by ascending offset. The first two have no decoder,
// because their raw value already says everything. The closing row is what ends the walk, so new
// rows go before it.
constinit const PCIE_REGISTER_ROW PcieRegisterTable[] = {
    {STR_PCIEX_CAPABILITY_CAPID, 0x00, 0, nullptr, PcieGroupCommon},
    {STR_PCIEX_NEXTCAP_PTR, 0x01, 0, nullptr, PcieGroupCommon},
    {STR_PCIEX_CAP_REGISTER, 0x02, 1, DecodeCapabilityRegister, PcieGroupCommon},
    {STR_PCIEX_DEVICE_CAP, 0x04, 2, DecodeDeviceCapabilities, PcieGroupDevice},
    {STR_PCIEX_DEVICE_CONTROL, 0x08, 1, DecodeDeviceControl, PcieGroupDevice},
    {STR_PCIEX_DEVICE_STATUS, 0x0A, 1, DecodeDeviceStatus, PcieGroupDevice},
    {STR_PCIEX_LINK_CAPABILITIES, 0x0C, 2, DecodeLinkCapabilities, PcieGroupLink},
    {STR_PCIEX_LINK_CONTROL, 0x10, 1, DecodeLinkControl, PcieGroupLink},
    {STR_PCIEX_LINK_STATUS, 0x12, 1, DecodeLinkStatus, PcieGroupLink},
    {STR_PCIEX_SLOT_CAPABILITIES, 0x14, 2, DecodeSlotCapabilities, PcieGroupSlot},
    {STR_PCIEX_SLOT_CONTROL, 0x18, 1, DecodeSlotControl, PcieGroupSlot},
    {STR_PCIEX_SLOT_STATUS, 0x1A, 1, DecodeSlotStatus, PcieGroupSlot},
    {STR_PCIEX_ROOT_CONTROL, 0x1C, 1, DecodeRootControl, PcieGroupRoot},
    {STR_PCIEX_RSVDP, 0x1E, 1, DecodeRootCapabilities, PcieGroupRoot},
    {STR_PCIEX_ROOT_STATUS, 0x20, 2, DecodeRootStatus, PcieGroupRoot},
    {0, 0, 0, nullptr, PcieGroupEnd},
};

// Decides only about the field lines; the raw value is printed either way. Capabilities is the
// 16-bit register at offset 2, whose bit 8 is Slot Implemented. A root port with 0x0142 there gets
// its slot registers decoded, one with 0x0042 does not.
BOOLEAN GroupDecodes(PCIE_REGISTER_GROUP Group, UINT32 Type, UINT32 Capabilities) {
  switch (Group) {
    case PcieGroupCommon:
    case PcieGroupDevice:
      return TRUE;
    case PcieGroupLink:
      // The root complex's integrated endpoints and event collectors are not behind a link, so
      // their link registers are left raw.
      return Type != 9 && Type != 10;
    case PcieGroupSlot:
      return (Type == 4 || Type == 6) && (Capabilities >> 8) & 1;
    case PcieGroupRoot:
      return Type == 4;
    default:
      return FALSE;
  }
}

}  // namespace

// Follows the capability list until it meets id 0x10. The result 0 cannot be mistaken for an
// offset, since a capability found here lies at 0x40 or above. A list such as 0x40, 0x50, 0x40
// without that id runs out of steps and also gives 0.
UINTN FindPcieCapability(const PCI_CONFIG_COPY &Config) {
  // Status bit 4 says that a capability list exists; without it the pointer byte has no meaning
  // and must not be followed.
  if ((Config.Read16(6) & 0x10) == 0) {
    return 0;
  }
  const UINT8 Layout = Config.Read8(0xE) & 0x7F;
  if (Layout > 2) {
    return 0;
  }
  // A CardBus bridge, layout 2, keeps its list pointer at 0x14, the other two layouts at 0x34. The
  // loop condition also handles an empty list, since a pointer of 0 lies below 0x40.
  UINTN Pointer = Config.Read8(Layout == 2 ? 0x14 : 0x34);
  // The 256-byte space holds at most 48 capabilities: a longer chain loops.
  for (UINTN Steps = 0; Pointer > 0x3F && Steps < 48; Steps++) {
    // Capabilities start on four-byte boundaries, so an odd pointer such as 0x42 means the list is
    // broken, and the search gives up.
    if ((Pointer & 3) != 0) {
      return 0;
    }
    if (Config.Read8(Pointer) == 0x10) {
      return Pointer;
    }
    const UINTN Next = Config.Read8(Pointer + 1);
    // An entry that points to itself is the shortest loop; this ends it at once, while the step
    // limit catches the longer ones.
    if (Next == Pointer) {
      return 0;
    }
    Pointer = Next;
  }
  return 0;
}

// Capability is expected to be a nonzero result of FindPcieCapability; the id byte is not checked
// again here.
SHELL_STATUS ExplainPcieCapability(const PCI_CONFIG_COPY &Config, UINTN Capability) {
  ShellLibPrintAt(-1, -1, u"\r\nPci Express device capability structure:\r\n");
  // The type is the upper half of the byte at offset 2, the lower half being the version: 0x42 is
  // version 2, type 4, a root port.
  const PCIE_VIEW View = {Config, Capability, (UINT32)(Config.Read8(Capability + 2) >> 4)};
  const UINT32 Capabilities = View.Register(2, 2);
  for (const PCIE_REGISTER_ROW *Row = PcieRegisterTable; Row->Group <= PcieGroupRoot; Row++) {
    // Tested before each row, so a break takes effect between registers and never cuts a
    // register's field lines short.
    if (ShellLibBreakRequested()) {
      return SHELL_ABORTED;
    }
    // The width code is a power of two: 0, 1 and 2 read 1, 2 and 4 bytes. A larger code would read
    // nothing and show 0.
    const UINT32 Value = Row->Width <= 2 ? View.Register(Row->Offset, (UINTN)1 << Row->Width) : 0;
    CmdLibPrint(Row->StringId, Row->Offset, Value);
    if (Row->Decoder != nullptr && GroupDecodes(Row->Group, View.Type, Capabilities)) {
      Row->Decoder(View);
    }
  }
  return SHELL_SUCCESS;
}
