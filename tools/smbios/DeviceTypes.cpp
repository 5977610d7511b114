// Port connectors (8), system slots (9), onboard devices (10), pointing device (21), portable
// battery (22), system reset (23), voltage (26), cooling (27), temperature (28) and current (29)
// probes, management devices (34-36), IPMI (38), power supply (39), additional information (40),
// onboard devices extended (41), management controller host interface (42) and TPM (43).
#include "tools/smbios/TypeVariants.h"

namespace kapu::smbios {
namespace {

// Builds SMBIOS structures for ports, slots, probes, power, management and TPM devices, in
// variants numbered by V. Variant 0 mostly holds plausible values, variant 1 mostly unknown or
// absent ones, and variant 2 mostly extreme or reserved ones. AddDeviceTypes drives the builders:
// a builder asks W.New for a structure of a given type and length, fills fields at fixed byte
// offsets and hands the result to W.Add. The length passed to New has to cover the fields written
// later, so the version and variant tests that choose it are repeated around the optional writes.
void Port(TableWriter &W, int V) {
  auto S = W.New(8, 9);
  Text(S, 0x04, V, "J1");
  S.Byte(0x05, Pick<uint8_t>(V, 0x00, 0x16, 0xA5));
  Text(S, 0x06, V, "USB 1");
  S.Byte(0x07, Pick<uint8_t>(V, 0x12, 0xFF, 0xA5)).Byte(0x08, Pick<uint8_t>(V, 0x10, 0xFF, 0xA5));
  W.Add(S);
}

void Slot(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  // Only variant 0 of a 3.2 table has peer groups. They take five bytes each after the 0x13 fixed
  // bytes, so two peers give 0x13 + 10 = 0x1D; with no peers the length stays 0x13.
  const uint8_t Peers = V == 0 && Version.AtLeast(3, 2) ? 2 : 0;
  auto S = W.New(9, LengthFor(Version, {{2, 3, 0x0D}, {2, 6, 0x11}, {3, 2, static_cast<uint8_t>(0x13 + 5 * Peers)}}));
  Text(S, 0x04, V, "PCIe Slot 1");
  S.Byte(0x05, Pick<uint8_t>(V, 0xA5, 0x02, 0xFE)).Byte(0x06, Pick<uint8_t>(V, 0x0D, 0x02, 0xFE));
  S.Byte(0x07, Pick<uint8_t>(V, 0x04, 0x02, 0x09)).Byte(0x08, Pick<uint8_t>(V, 0x04, 0x02, 0x09));
  S.Word(0x09, Pick<uint16_t>(V, 1, 0, 0xFFFF));
  S.Byte(0x0B, Pick<uint8_t>(V, 0x04, 0x01, 0xFF)).Byte(0x0C, Pick<uint8_t>(V, 0x01, 0x00, 0xFF));
  if (Version.AtLeast(2, 6)) {
    // Segment, bus and device/function; 0xFFFF 0xFF 0xFF: not applicable.
    S.Word(0x0D, Pick<uint16_t>(V, 0, 0xFFFF, 0x1234)).Byte(0x0F, Pick<uint8_t>(V, 3, 0xFF, 0x80));
    S.Byte(0x10, Pick<uint8_t>(V, 0x08, 0xFF, 0x07));
  }
  if (Version.AtLeast(3, 2)) {
    S.Byte(0x11, Pick<uint8_t>(V, 0x0D, 0x00, 0xFE)).Byte(0x12, Peers);
    for (uint8_t Index = 0; Index < Peers; Index++) {
      // A peer group is a segment word, a bus byte, a device/function byte and a width byte. Group
      // 0 fills 0x13 to 0x17 and group 1 fills 0x18 to 0x1C. Device/function 0x08 + Index gives
      // device 1, functions 0 and 1.
      S.Word(0x13 + 5 * Index, 0).Byte(0x15 + 5 * Index, 3).Byte(0x16 + 5 * Index, static_cast<uint8_t>(0x08 + Index));
      S.Byte(0x17 + 5 * Index, 8);
    }
  }
  W.Add(S);
}

void Onboard(TableWriter &W, int V) {
  const uint8_t Devices = Pick<uint8_t>(V, 2, 0, 1);
  // There is no count field: a reader derives the number of devices from the length, (8 - 4) / 2 =
  // 2 for variant 0. Variant 1 is therefore just the four-byte header with no entries.
  auto S = W.New(10, static_cast<uint8_t>(4 + 2 * Devices));
  if (V == 0) {
    // Bit 7 of the type byte is the enabled flag, so the video entry is enabled and the Ethernet
    // entry below, without that bit, is disabled.
    S.Byte(0x04, 0x80 | 0x03).Str(0x05, "Video");
    S.Byte(0x06, 0x05).Str(0x07, "Ethernet (disabled)");
  } else if (V == 2) {
    S.Byte(0x04, 0x7F).Byte(0x05, kBadStringNumber);
  }
  W.Add(S);
}

void Pointing(TableWriter &W, int V) {
  auto S = W.New(21, 7);
  S.Byte(0x04, Pick<uint8_t>(V, 0x07, 0x02, 0x0A)).Byte(0x05, Pick<uint8_t>(V, 0x04, 0xA0, 0xA3));
  S.Byte(0x06, Pick<uint8_t>(V, 2, 0, 0xFF));
  W.Add(S);
}

void Battery(TableWriter &W, int V) {
  auto S = W.New(22, 0x1A);
  Text(S, 0x04, V, "Rear");
  Text(S, 0x05, V, "Kapu Cells");
  // Variant 1 leaves date, serial and chemistry to the SBDS fields.
  if (V != 1) Text(S, 0x06, V, "01/02/2023");
  if (V != 1) Text(S, 0x07, V, "BAT-1");
  Text(S, 0x08, V, "KB-1");
  S.Byte(0x09, Pick<uint8_t>(V, 0x06, 0x02, 0x0A));
  S.Word(0x0A, Pick<uint16_t>(V, 5000, 0, 0xFFFF)).Word(0x0C, Pick<uint16_t>(V, 11100, 0, 0xFFFF));
  Text(S, 0x0E, V, "SBDS 1.1");
  S.Byte(0x0F, Pick<uint8_t>(V, 2, 0xFF, 0xFE));
  S.Word(0x10, Pick<uint16_t>(V, 0x1234, 0x4321, 0xFFFF));
  // The packed date counts years from 1980 in the bits from 9 up, the month in bits 5 to 8 and the
  // day in bits 0 to 4: 43, 2 and 3 give 0x5643.
  S.Word(0x12, Pick<uint16_t>(V, 0, (43 << 9) | (2 << 5) | 3, 0xFFFF));  // 2023-02-03 packed
  // Variant 1 alone carries its chemistry as text here, taking the place of the plain fields it
  // leaves out above.
  if (V == 1) S.Str(0x14, "LiP");
  S.Byte(0x15, Pick<uint8_t>(V, 1, 10, 0xFF)).Dword(0x16, Pick<uint32_t>(V, 0, 0, 0xFFFFFFFF));
  W.Add(S);
}

void Reset(TableWriter &W, int V) {
  auto S = W.New(23, 0x0D);
  S.Byte(0x04, Pick<uint8_t>(V, 0x2B, 0x00, 0xFF));
  // Four adjacent words share one value per variant; the last starts at 0x0B and ends exactly at
  // the length 0x0D.
  for (size_t Offset : {0x05, 0x07, 0x09, 0x0B}) S.Word(Offset, Pick<uint16_t>(V, 5, 0xFFFF, 0));
  W.Add(S);
}

// Types 26, 28 and 29 share one shape; 0x8000 is "unknown", and the nominal value is optional.
void Probe(TableWriter &W, uint8_t Type, int V) {
  // The optional nominal value is the last word, at 0x14, so variant 1 drops it by ending there.
  // The V != 1 test before that write must stay in step with this length.
  auto S = W.New(Type, V == 1 ? 0x14 : 0x16);
  Text(S, 0x04, V, Type == 26 ? "Voltage Probe" : Type == 28 ? "Temperature Probe" : "Current Probe");
  S.Byte(0x05, Pick<uint8_t>(V, 0x63, 0x42, 0xFF));
  for (size_t Offset : {0x06, 0x08, 0x0A, 0x0C, 0x0E}) S.Word(Offset, Pick<uint16_t>(V, 1200, 0x8000, 0x7FFF));
  S.Dword(0x10, Pick<uint32_t>(V, 0x11223344, 0, 0xFFFFFFFF));
  if (V != 1) S.Word(0x14, Pick<uint16_t>(V, 1150, 0x8000, 0xFFFF));
  W.Add(S);
}

void Cooling(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  // Three layouts: variant 1 ends before the nominal speed at 0x0C, older tables end after it at
  // 0x0E, and from 2.7 one more byte at 0x0E numbers the description string. The two conditional
  // writes below repeat these tests.
  auto S = W.New(27, V == 1 ? 0x0C : Version.AtLeast(2, 7) ? 0x0F : 0x0E);
  S.Word(0x04, Pick<uint16_t>(V, 0x1C00, 0xFFFF, 0x1234));
  S.Byte(0x06, Pick<uint8_t>(V, 0x67, 0x42, 0xFF)).Byte(0x07, Pick<uint8_t>(V, 1, 0, 0xFF));
  S.Dword(0x08, Pick<uint32_t>(V, 0, 0, 0xFFFFFFFF));
  if (V != 1) S.Word(0x0C, Pick<uint16_t>(V, 3000, 0x8000, 0xFFFF));
  if (V != 1 && Version.AtLeast(2, 7)) Text(S, 0x0E, V, "CPU Fan");
  W.Add(S);
}

void ManagementDevice(TableWriter &W, int V) {
  auto S = W.New(34, 0x0B);
  Text(S, 0x04, V, "LM78-1");
  S.Byte(0x05, Pick<uint8_t>(V, 0x04, 0x02, 0x0E)).Dword(0x06, Pick<uint32_t>(V, 0x290, 0, 0xFFFFFFFF));
  S.Byte(0x0A, Pick<uint8_t>(V, 0x03, 0x02, 0x06));
  W.Add(S);
}

void ManagementComponent(TableWriter &W, int V) {
  auto S = W.New(35, 0x0B);
  Text(S, 0x04, V, "Component 1");
  // Handles in these tables are written as the type number in the high byte and an index in the
  // low one: 0x2200 points at type 34, 0x1A00 at type 26 and 0x2400 at type 36. A change to the
  // handle scheme has to be carried through to such literals.
  S.Word(0x05, 0x2200).Word(0x07, 0x1A00).Word(0x09, Pick<uint16_t>(V, 0x2400, 0xFFFF, 0xFFFE));
  W.Add(S);
}

void Threshold(TableWriter &W, int V) {
  auto S = W.New(36, 0x10);
  // Six thresholds fill 0x04 to 0x0F. In variant 0 the value is ten times the offset, 40 at 0x04
  // up to 140 at 0x0E, so a reader that swaps two fields shows a wrong number.
  for (size_t Offset = 0x04; Offset < 0x10; Offset += 2) {
    S.Word(Offset, Pick<uint16_t>(V, static_cast<uint16_t>(Offset * 10), 0x8000, 0x7FFF));
  }
  W.Add(S);
}

void Ipmi(TableWriter &W, int V) {
  // KCS at an I/O address with interrupt information; SSIF on SMBus without it; an unknown type
  // at a memory address.
  auto S = W.New(38, V == 1 ? 0x10 : 0x12);
  S.Byte(0x04, Pick<uint8_t>(V, 0x01, 0x04, 0x08)).Byte(0x05, Pick<uint8_t>(V, 0x20, 0x15, 0xFF));
  S.Byte(0x06, Pick<uint8_t>(V, 0x20, 0x10, 0xFF)).Byte(0x07, Pick<uint8_t>(V, 0xFF, 0xFF, 0x01));
  // Bit 0 of the base address tells I/O space from memory space: it is set in 0xCA3 and clear in
  // 0xFED40000.
  S.Qword(0x08, Pick<uint64_t>(V, 0xCA3, 0x20, 0xFED40000));
  // Variant 1 is only 0x10 bytes long and ends with the base address, so these two bytes exist in
  // the other variants alone.
  if (V != 1) {
    S.Byte(0x10, Pick<uint8_t>(V, 0x5B, 0, 0xFF)).Byte(0x11, Pick<uint8_t>(V, 10, 0, 0xFF));
  }
  W.Add(S);
}

void PowerSupply(TableWriter &W, int V) {
  auto S = W.New(39, 0x16);
  S.Byte(0x04, Pick<uint8_t>(V, 1, 0, 0xFF));
  const char *Texts[] = {"PSU 1", "Power Supply", "Kapu Power", "PSU-SN", "Asset PSU", "PSU-500", "A1"};
  // The seven string numbers sit in consecutive bytes, 0x05 to 0x0B, in the order of the array.
  // Adding a text would run into the word at 0x0C.
  for (size_t Index = 0; Index < 7; Index++) Text(S, 0x05 + Index, V, Texts[Index]);
  S.Word(0x0C, Pick<uint16_t>(V, 500, 0x8000, 0xFFFF));
  S.Word(0x0E, Pick<uint16_t>(V, 0x11A7, 0x0000, 0xFFFF));
  // Variant 0 puts the field's own offset in the low byte, such as 0x1A12 at 0x12, which keeps the
  // three handles distinct.
  for (size_t Offset : {0x10, 0x12, 0x14})
    S.Word(Offset, Pick<uint16_t>(V, static_cast<uint16_t>(0x1A00 + Offset), 0xFFFF, 0xFFFE));
  W.Add(S);
}

void AdditionalInformation(TableWriter &W, int V) {
  // Entries of a 1-byte and a 4-byte value; none.
  const uint8_t Entries = V == 1 ? 0 : 2;
  // The entries are 6 and 9 bytes long and follow a 5-byte start, so the second begins at 0x0B and
  // the total is 20. Without entries the structure ends after the count.
  auto S = W.New(40, static_cast<uint8_t>(5 + (Entries ? 6 + 9 : 0)));
  S.Byte(0x04, Entries);
  if (Entries != 0) {
    S.Raw(0x05, {6, 0x00, 0x01, 0x05, 0, 0x42});
    S.Raw(0x0B, {9, 0x00, 0x04, 0x10, 0, 0x78, 0x56, 0x34, 0x12});
    Text(S, 0x08, V, "first value");
    Text(S, 0x0E, V, "second value");
  }
  W.Add(S);
}

void OnboardExtended(TableWriter &W, int V) {
  auto S = W.New(41, 0x0B);
  Text(S, 0x04, V, "Onboard LAN");
  S.Byte(0x05, Pick<uint8_t>(V, 0x85, 0x02, 0x7F)).Byte(0x06, Pick<uint8_t>(V, 1, 0, 0xFF));
  S.Word(0x07, Pick<uint16_t>(V, 0, 0xFFFF, 0x1234)).Byte(0x09, Pick<uint8_t>(V, 2, 0xFF, 0x80));
  S.Byte(0x0A, Pick<uint8_t>(V, 0x00, 0xFF, 0x07));
  W.Add(S);
}

// Returns the protocol data that variant 0 of HostInterface embeds. The fields are packed in a
// fixed order without padding: 91 bytes before the host name and 8 for the name make 99, which
// must fit the one-byte length the caller writes.
Bytes RedfishOverIp() {
  Bytes Data(16, 0x11);  // service UUID
  Data.push_back(1);     // host IP assignment: static
  Data.push_back(1);     // IPv4
  Bytes Address(16, 0);
  Address[0] = 192, Address[1] = 168, Address[2] = 0, Address[3] = 2;
  Data.insert(Data.end(), Address.begin(), Address.end());
  Bytes Mask(16, 0);
  Mask[0] = Mask[1] = Mask[2] = 255;
  Data.insert(Data.end(), Mask.begin(), Mask.end());
  Data.push_back(1);
  Data.push_back(1);
  // The buffer still holds the host address, so changing its last octet from 2 to 1 yields the
  // service address on the same subnet; the mask is reused as it is.
  Address[3] = 1;
  Data.insert(Data.end(), Address.begin(), Address.end());
  Data.insert(Data.end(), Mask.begin(), Mask.end());
  Data.push_back(0xBB), Data.push_back(0x01);  // port 443
  Data.insert(Data.end(), {0, 0, 0, 0});       // VLAN
  const std::string Name = "bmc.kapu";
  Data.push_back(static_cast<uint8_t>(Name.size()));
  Data.insert(Data.end(), Name.begin(), Name.end());
  return Data;
}

void HostInterface(TableWriter &W, int V) {
  // A network host interface over USB with a Redfish-over-IP protocol; an OEM interface with no
  // protocols; a KCS interface with an IPMI protocol of no data.
  Bytes Specific = Pick<Bytes>(V, {0x02, 0x50, 0x4B, 0x01, 0x00, 0x02, 0x03}, {0x00, 0x00, 0x01, 0x57}, {});
  Bytes Protocols;
  if (V == 0) {
    const Bytes Redfish = RedfishOverIp();
    Protocols = {1, 0x04, static_cast<uint8_t>(Redfish.size())};
    Protocols.insert(Protocols.end(), Redfish.begin(), Redfish.end());
  } else if (V == 1) {
    Protocols = {0};
  } else {
    Protocols = {1, 0x02, 0};
  }
  // The length is a single byte, so both parts plus the 6 leading bytes must stay within 255.
  // Variant 0 needs 6 + 7 + 102 = 115, variant 1 needs 11 and variant 2 needs 9.
  auto S = W.New(42, static_cast<uint8_t>(6 + Specific.size() + Protocols.size()));
  // The byte at 0x05 is how a reader finds the protocol count: with 7 specific bytes it lies at
  // 0x06 + 7 = 0x0D.
  S.Byte(0x04, Pick<uint8_t>(V, 0x40, 0xF0, 0x02)).Byte(0x05, static_cast<uint8_t>(Specific.size()));
  Bytes Rest = Specific;
  Rest.insert(Rest.end(), Protocols.begin(), Protocols.end());
  S.Raw(0x06, Rest);
  W.Add(S);
}

void Tpm(TableWriter &W, int V) {
  auto S = W.New(43, 0x1F);
  // The vendor field is four raw bytes rather than a string number. Variant 2 mixes unprintable
  // bytes with a letter to exercise how a reader displays them.
  S.Raw(0x04, Pick<Bytes>(V, {'K', 'A', 'P', 'U'}, {0, 0, 0, 0}, {0xFF, 0x01, 'x', 0}));
  S.Byte(0x08, Pick<uint8_t>(V, 2, 1, 3)).Byte(0x09, Pick<uint8_t>(V, 0, 2, 9));
  // TPM 2.0: two 32-bit firmware words; TPM 1.2: version bytes in the first.
  S.Dword(0x0A, Pick<uint32_t>(V, 0x00070055, 0x0B020301, 0xFFFFFFFF))
      .Dword(0x0E, Pick<uint32_t>(V, 0x000C0000, 0, 0xFFFFFFFF));
  Text(S, 0x12, V, "Kapu TPM");
  S.Qword(0x13, Pick<uint64_t>(V, 0x1C, 0x04, ~0ull)).Dword(0x1B, Pick<uint32_t>(V, 0, 0, 0xFFFFFFFF));
  W.Add(S);
}

}  // namespace

// Appends the structures by ascending type number. Types newer than the table's version are left
// out entirely, while version differences inside a type are handled by its builder.
void AddDeviceTypes(TableWriter &W) {
  const TableVersion Version = W.Version();
  for (int V = 0; V < kVariants; V++) Port(W, V);
  for (int V = 0; V < kVariants; V++) Slot(W, V);
  for (int V = 0; V < kVariants; V++) Onboard(W, V);
  for (int V = 0; V < kVariants; V++) Pointing(W, V);
  for (int V = 0; V < kVariants; V++) Battery(W, V);
  for (int V = 0; V < kVariants; V++) Reset(W, V);
  for (int V = 0; V < kVariants; V++) Probe(W, 26, V);
  for (int V = 0; V < kVariants; V++) Cooling(W, V);
  // Probe is called in separate loops around Cooling so that type 27 lands between types 26 and
  // 28.
  for (int V = 0; V < kVariants; V++) Probe(W, 28, V);
  for (int V = 0; V < kVariants; V++) Probe(W, 29, V);
  for (int V = 0; V < kVariants; V++) ManagementDevice(W, V);
  for (int V = 0; V < kVariants; V++) ManagementComponent(W, V);
  for (int V = 0; V < kVariants; V++) Threshold(W, V);
  for (int V = 0; V < kVariants; V++) Ipmi(W, V);
  for (int V = 0; V < kVariants; V++) PowerSupply(W, V);
  if (Version.AtLeast(2, 6)) {
    for (int V = 0; V < kVariants; V++) AdditionalInformation(W, V);
    for (int V = 0; V < kVariants; V++) OnboardExtended(W, V);
  }
  if (Version.AtLeast(3, 0)) {
    for (int V = 0; V < kVariants; V++) HostInterface(W, V);
  }
  if (Version.AtLeast(3, 1)) {
    for (int V = 0; V < kVariants; V++) Tpm(W, V);
  }
}

}  // namespace kapu::smbios
