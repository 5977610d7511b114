// BIOS (0), system (1), baseboard (2), enclosure (3), OEM strings (11), configuration options
// (12), BIOS language (13), group associations (14), hardware security (24), power controls (25),
// remote access (30), BIS entry point (31), boot information (32) and an inactive structure (126).
#include "tools/smbios/TypeVariants.h"

namespace kapu::smbios {
namespace {

// Builds the structures that describe the machine as a whole, from firmware, system and enclosure
// to boot status, and appends them through AddPlatformTypes. Most builders take a variant number V
// that selects ordinary, empty or extreme values, write them at byte offsets into a structure from
// W.New and pass it to W.Add. Structures with trailing records compute their length from the
// record count first, so count, length and loop must agree. Fields added by later SMBIOS versions
// are written only when the table's version has room for them.
void Bios(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  auto S = W.New(0, LengthFor(Version, {{2, 3, 0x14}, {2, 4, 0x18}, {3, 1, 0x1A}}));
  Text(S, 0x04, V, "Kapu Test Vendor");
  Text(S, 0x05, V, "2.31.7");
  S.Word(0x06, Pick<uint16_t>(V, 0xE800, 0, 0xF000));
  Text(S, 0x08, V, "12/31/2023");
  // ROM size 0xFF: see the extended size (from 3.1).
  S.Byte(0x09, Pick<uint8_t>(V, 0x0F, Version.AtLeast(3, 1) ? 0xFF : 0x00, 0xFF));
  S.Qword(0x0A, Pick<uint64_t>(V, 0x000000013F09E880ull, 0x08, ~0ull));
  S.Byte(0x12, Pick<uint8_t>(V, 0x03, 0x00, 0xFF)).Byte(0x13, Pick<uint8_t>(V, 0x0C, 0x00, 0xFF));
  if (Version.AtLeast(2, 4)) {
    S.Byte(0x14, Pick<uint8_t>(V, 2, 0xFF, 0xFE)).Byte(0x15, Pick<uint8_t>(V, 31, 0xFF, 0xFE));
    S.Byte(0x16, Pick<uint8_t>(V, 1, 0xFF, 0xFE)).Byte(0x17, Pick<uint8_t>(V, 7, 0xFF, 0xFE));
  }
  // Bit 14 selects gigabytes instead of megabytes, so 0x0020 is 32 MB and 0x4002 is 2 GB. Variant
  // 1 sets the size byte to 0xFF only from 3.1, when this word exists to be read in its place.
  if (Version.AtLeast(3, 1)) S.Word(0x18, Pick<uint16_t>(V, 0x0010, 0x0020, 0x4002));  // 16 MB, 32 MB, 2 GB
  W.Add(S);
}

void System(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  auto S = W.New(1, LengthFor(Version, {{2, 3, 0x19}, {2, 4, 0x1B}}));
  Text(S, 0x04, V, "Kapu");
  Text(S, 0x05, V, "Kapu Test Machine");
  Text(S, 0x06, V, "rev. A");
  Text(S, 0x07, V, "KTM-0001");
  // A UUID, none (all zeros: not present) and all ones (not settable).
  Bytes Uuid(16, Pick<uint8_t>(V, 0, 0x00, 0xFF));
  // The first three UUID fields are stored little-endian, so these bytes read as
  // 00112233-4455-6677-8899-AABBCCDDEEFF.
  if (V == 0) Uuid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  S.Raw(0x08, Uuid);
  S.Byte(0x18, Pick<uint8_t>(V, 0x06, 0x02, 0x0E));
  if (Version.AtLeast(2, 4)) {
    Text(S, 0x19, V, "SKU-42");
    Text(S, 0x1A, V, "Test Family");
  }
  W.Add(S);
}

void Baseboard(TableWriter &W, int V) {
  const uint8_t Contained = Pick<uint8_t>(V, 2, 0, 1);
  // Variant 1 stops after the strings, as the shortest baseboard structure may.
  auto S = W.New(2, V == 1 ? 0x08 : static_cast<uint8_t>(0x0F + 2 * Contained));
  Text(S, 0x04, V, "Kapu");
  Text(S, 0x05, V, "Test Board");
  Text(S, 0x06, V, "1.0");
  Text(S, 0x07, V, "BOARD-7");
  if (V != 1) {
    Text(S, 0x08, V, "Asset 12");
    S.Byte(0x09, Pick<uint8_t>(V, 0x09, 0x00, 0xFF));
    Text(S, 0x0A, V, "Slot 0");
    S.Word(0x0B, Pick<uint16_t>(V, 0x0300, 0xFFFF, 0xFFFE));
    S.Byte(0x0D, Pick<uint8_t>(V, 0x0A, 0x02, 0x20));
    S.Byte(0x0E, Contained);
    for (uint8_t Index = 0; Index < Contained; Index++) S.Word(0x0F + 2 * Index, static_cast<uint16_t>(0x0400 + Index));
  }
  W.Add(S);
}

void Enclosure(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  const uint8_t Count = Pick<uint8_t>(V, 2, 0, 1);
  const uint8_t RecordLength = 3;
  // The SKU string number comes after the variable records, so its offset moves with the count:
  // 0x1B for two records, 0x15 for none and 0x18 for one. From 2.7 the structure is one byte
  // longer to hold it.
  const uint8_t Base = static_cast<uint8_t>(0x15 + Count * RecordLength);
  auto S = W.New(3, Version.AtLeast(2, 7) ? static_cast<uint8_t>(Base + 1) : Base);
  Text(S, 0x04, V, "Kapu");
  S.Byte(0x05, Pick<uint8_t>(V, 0x17 | 0x80, 0x02, 0x7F));
  Text(S, 0x06, V, "E1");
  Text(S, 0x07, V, "ENC-1");
  Text(S, 0x08, V, "Asset 13");
  for (size_t Offset : {0x09, 0x0A, 0x0B}) S.Byte(Offset, Pick<uint8_t>(V, 0x03, 0x02, 0x07));
  S.Byte(0x0C, Pick<uint8_t>(V, 0x03, 0x02, 0x06));
  S.Dword(0x0D, Pick<uint32_t>(V, 0x12345678, 0, 0xFFFFFFFF));
  S.Byte(0x11, Pick<uint8_t>(V, 2, 0, 0xFF)).Byte(0x12, Pick<uint8_t>(V, 2, 0, 0xFF));
  S.Byte(0x13, Count).Byte(0x14, RecordLength);
  if (V == 0) {
    S.Raw(0x15, {0x80 | 17, 1, 4});  // an SMBIOS structure type: memory devices
    S.Raw(0x18, {0x0A, 1, 1});       // a baseboard type: motherboard
  } else if (V == 2) {
    S.Raw(0x15, {0xFF, 9, 1});  // minimum above maximum
  }
  if (Version.AtLeast(2, 7)) Text(S, Base, V, "ENC-SKU");
  W.Add(S);
}

// Types 11 and 12: a count and that many strings; variant 2 counts more than it has.
void StringList(TableWriter &W, uint8_t Type, int V) {
  auto S = W.New(Type, 5);
  const char *Texts[] = {"first", "second", "third"};
  const uint8_t Have = Pick<uint8_t>(V, 3, 0, 1);
  S.Byte(0x04, Pick<uint8_t>(V, 3, 0, 3));
  // AddString stores the text without writing its number into a field, since these strings are
  // found by position alone.
  for (uint8_t Index = 0; Index < Have; Index++) S.AddString(Texts[Index]);
  W.Add(S);
}

void Language(TableWriter &W, int V) {
  auto S = W.New(13, 0x16);
  S.Byte(0x04, Pick<uint8_t>(V, 2, 0, 3));
  S.Byte(0x05, Pick<uint8_t>(V, 0x00, 0x01, 0xFF));  // long or abbreviated names
  if (V == 0) {
    S.AddString("en|US|iso8859-1");
    // The current language is the second string, so the other one has to be added first; swapping
    // the two calls would change the number stored at 0x15.
    S.Str(0x15, "fr|FR|iso8859-1");
  } else if (V == 1) {
    S.Byte(0x15, 0);
  } else {
    S.AddString("enUS");
    S.Byte(0x15, kBadStringNumber);
  }
  W.Add(S);
}

void Group(TableWriter &W, int V) {
  const uint8_t Items = Pick<uint8_t>(V, 2, 0, 1);
  auto S = W.New(14, static_cast<uint8_t>(5 + 3 * Items));
  Text(S, 0x04, V, "Test Group");
  // An item is a type byte and a handle, three bytes in all. In variant 0 type 4 agrees with
  // handles 0x0400 and 0x0401; in variant 2 type 0xFF does not match its handle.
  for (uint8_t Index = 0; Index < Items; Index++) {
    S.Byte(0x05 + 3 * Index, Pick<uint8_t>(V, 4, 0, 0xFF));
    S.Word(0x06 + 3 * Index, static_cast<uint16_t>(0x0400 + Index));
  }
  W.Add(S);
}

void Security(TableWriter &W, int V) {
  auto S = W.New(24, 5);
  // 0x1B is 00 01 10 11 in binary, so in variant 0 the four fields take the four possible values
  // once each.
  S.Byte(0x04, Pick<uint8_t>(V, 0x1B, 0xFF, 0x00));  // each two-bit field: disabled .. unknown
  W.Add(S);
}

void PowerControls(TableWriter &W, int V) {
  auto S = W.New(25, 9);
  // Month, day, hour, minute and second as BCD digits: December 31 at 23:59:59, all zeros, and a
  // set in which each part is one past its highest value.
  S.Raw(0x04, Pick<Bytes>(V, {0x12, 0x31, 0x23, 0x59, 0x59}, {0, 0, 0, 0, 0}, {0x13, 0x32, 0x24, 0x60, 0x60}));
  W.Add(S);
}

void RemoteAccess(TableWriter &W, int V) {
  auto S = W.New(30, 6);
  Text(S, 0x04, V, "Kapu Remote");
  S.Byte(0x05, Pick<uint8_t>(V, 0x03, 0x00, 0xFF));
  W.Add(S);
}

void BisEntry(TableWriter &W) {
  auto S = W.New(31, 0x1C);
  S.Byte(0x04, 0x5A).Dword(0x08, 0x000F0000).Dword(0x0C, 0x00000010);
  W.Add(S);
}

// Adds several structures per call: V of 0 gives statuses 0 and 8, any other V gives 0x80, 0xC0
// and 0x0A.
void Boot(TableWriter &W, int V) {
  // Boot status: no errors; a watchdog reboot; OEM (0x80) and product-specific (0xC0) with data.
  const uint8_t Status[] = {0, 8, 0x80, 0xC0, 0x0A};
  for (uint8_t Each : Status) {
    if ((V == 0) != (Each == 0 || Each == 8)) continue;
    // Statuses from 0x80 up carry nine data bytes from 0x0B, so they end at 0x0B + 9 = 0x14; the
    // others end right after the status byte.
    auto S = W.New(32, Each >= 0x80 ? 0x14 : 0x0B);
    S.Byte(0x0A, Each);
    if (Each >= 0x80) S.Raw(0x0B, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    W.Add(S);
  }
}

void Inactive(TableWriter &W) {
  // A structure taken out of use: an OEM-strings structure retyped 126.
  auto S = W.New(126, 5);
  S.Byte(0x04, 1);
  S.AddString("inactive");
  W.Add(S);
}

}  // namespace

void AddPlatformTypes(TableWriter &W) {
  for (int V = 0; V < kVariants; V++) Bios(W, V);
  for (int V = 0; V < kVariants; V++) System(W, V);
  for (int V = 0; V < kVariants; V++) Baseboard(W, V);
  for (int V = 0; V < kVariants; V++) Enclosure(W, V);
  for (int V = 0; V < kVariants; V++) StringList(W, 11, V);
  for (int V = 0; V < kVariants; V++) StringList(W, 12, V);
  for (int V = 0; V < kVariants; V++) Language(W, V);
  for (int V = 0; V < kVariants; V++) Group(W, V);
  for (int V = 0; V < kVariants; V++) Security(W, V);
  for (int V = 0; V < kVariants; V++) PowerControls(W, V);
  for (int V = 0; V < kVariants; V++) RemoteAccess(W, V);
  BisEntry(W);
  // Two passes cover the whole status list; a third would only repeat the structures of the
  // second.
  for (int V = 0; V < 2; V++) Boot(W, V);
  Inactive(W);
}

}  // namespace kapu::smbios
