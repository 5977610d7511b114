// Names of PCI class codes, subclasses and programming interfaces (PCI Code and ID Assignment
// Specification), as three nested tables.
#include "shell/commands/debug-editors/debug1/PciInternal.h"

namespace {

// Holds the names that PrintPciClassCode looks up, as constant data with no code of its own.
// PciClassNameTable is the root: a base class row points to a table of subclasses, and a subclass
// row points to a table of interfaces, whose rows point nowhere. Each table closes with the
// PCI_ROWS_END row, known by its null name and not by its code, so forgetting it would let a
// search run past the array. Tables stand before those that point to them, so a new interface
// table goes above its subclass table.
#define PCI_ROWS_END \
  { 0, nullptr, nullptr }
// Shared by the subclasses with no interface table of their own. Interface 0x00 finds its row
// here, while another value, say 0x01, finds none and is shown as UNDEFINED. The row needs a
// non-null name, because a null one would end the table before the row was compared.
constinit const PCI_CLASS_NAME_ROW mNone[] = {{0x00, u"", nullptr}, PCI_ROWS_END};

// Reached from base class 0x00: bytes 00 01 00, in the order interface, subclass, base, give "Pre
// 2.0 device - VGA-compatible devices".
constinit const PCI_CLASS_NAME_ROW mPreTwo[] = {
    {0x00, u"All devices other than VGA", mNone}, {0x01, u"VGA-compatible devices", mNone}, PCI_ROWS_END};

// Codes are compared as whole bytes, not bit by bit, so each combination needs its own row: 0x8A
// is 0x0A plus 0x80 for bus mastering. A mix that is not listed, such as 0x81, comes out as
// UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mIdeInterfaces[] = {
    {0x00, u"ISA Compatibility mode-only controller", nullptr},
    {0x05, u"PCI native mode-only controller", nullptr},
    {0x0A, u"ISA Compatibility mode, supports both channels switched to PCI native mode", nullptr},
    {0x0F, u"PCI native mode controller, supports both channels switched to ISA compatibility mode", nullptr},
    {0x80, u"ISA Compatibility mode-only controller, supports bus mastering", nullptr},
    {0x85, u"PCI native mode-only controller, supports bus mastering", nullptr},
    {0x8A, u"ISA Compatibility mode, supports both channels switched to PCI native mode, supports bus mastering",
     nullptr},
    {0x8F,
     u"PCI native mode controller, supports both channels switched to ISA compatibility mode, supports bus "
     u"mastering",
     nullptr},
    PCI_ROWS_END};
// There is no row for 0x00, so a controller with that interface keeps its base and subclass names
// but shows UNDEFINED as the third.
constinit const PCI_CLASS_NAME_ROW mAtaInterfaces[] = {
    {0x20, u"ADMA single stepping", nullptr}, {0x30, u"ADMA continuous operation", nullptr}, PCI_ROWS_END};
// Bytes 01 06 01 lead here and give "Mass Storage Controller - Serial ATA - AHCI 1.0".
constinit const PCI_CLASS_NAME_ROW mSataInterfaces[] = {{0x00, u"Vendor specific", nullptr},
                                                        {0x01, u"AHCI 1.0", nullptr},
                                                        {0x02, u"Serial Storage Bus", nullptr},
                                                        PCI_ROWS_END};
// An interface code has meaning only under its subclass: 0x01 is "Serial Storage Bus" here but
// "AHCI 1.0" in mSataInterfaces, so the two tables cannot be merged.
constinit const PCI_CLASS_NAME_ROW mSasInterfaces[] = {
    {0x00, u"", nullptr}, {0x01, u"Serial Storage Bus", nullptr}, PCI_ROWS_END};
// Starts at 0x01, so interface 0x00 is UNDEFINED; bytes 02 08 01 end in "NVM Express".
constinit const PCI_CLASS_NAME_ROW mNvmInterfaces[] = {
    {0x01, u"NVMHCI", nullptr}, {0x02, u"NVM Express", nullptr}, PCI_ROWS_END};
// The row for 0x80 is an ordinary code and not a fallback: subclass 0x09 has no row and is shown
// as UNDEFINED, not as "Other mass storage controller".
constinit const PCI_CLASS_NAME_ROW mMassStorage[] = {{0x00, u"SCSI", mNone},
                                                     {0x01, u"IDE controller", mIdeInterfaces},
                                                     {0x02, u"Floppy disk", mNone},
                                                     {0x03, u"IPI", mNone},
                                                     {0x04, u"RAID", mNone},
                                                     {0x05, u"ATA controller with ADMA interface", mAtaInterfaces},
                                                     {0x06, u"Serial ATA", mSataInterfaces},
                                                     {0x07, u"Serial Attached SCSI", mSasInterfaces},
                                                     {0x08, u"Non-volatile memory subsystem", mNvmInterfaces},
                                                     {0x80, u"Other mass storage controller", mNone},
                                                     PCI_ROWS_END};

// Each subclass here uses mNone, so a third name other than UNDEFINED is found only for interface
// 0x00.
constinit const PCI_CLASS_NAME_ROW mNetwork[] = {{0x00, u"Ethernet controller", mNone},
                                                 {0x01, u"Token ring controller", mNone},
                                                 {0x02, u"FDDI controller", mNone},
                                                 {0x03, u"ATM controller", mNone},
                                                 {0x04, u"ISDN controller", mNone},
                                                 {0x05, u"WorldFip controller", mNone},
                                                 {0x06, u"PICMG 2.14 Multi Computing", mNone},
                                                 {0x07, u"InfiniBand controller", mNone},
                                                 {0x80, u"Other network controller", mNone},
                                                 PCI_ROWS_END};

// Serves display subclass 0x00 alone; the same interface value 0x01 under subclass 0x01 is looked
// up in mNone and finds nothing.
constinit const PCI_CLASS_NAME_ROW mVgaInterfaces[] = {
    {0x00, u"VGA compatible", nullptr}, {0x01, u"8514 compatible", nullptr}, PCI_ROWS_END};
// Bytes 00 00 03 give "Display Controller - VGA/8514 controller - VGA compatible", the last part
// only when the interface is asked for.
constinit const PCI_CLASS_NAME_ROW mDisplay[] = {{0x00, u"VGA/8514 controller", mVgaInterfaces},
                                                 {0x01, u"XGA controller", mNone},
                                                 {0x02, u"3D controller", mNone},
                                                 {0x80, u"Other display controller", mNone},
                                                 PCI_ROWS_END};

// Bytes 00 03 04 give "Multimedia Device - Mixed mode device"; subclass 0x04 falls in the gap
// before 0x80 and is UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mMultimedia[] = {{0x00, u"Video device", mNone},
                                                    {0x01, u"Audio device", mNone},
                                                    {0x02, u"Computer Telephony device", mNone},
                                                    {0x03, u"Mixed mode device", mNone},
                                                    {0x80, u"Other multimedia device", mNone},
                                                    PCI_ROWS_END};

// Bytes 00 01 05 give "Memory Controller - Flash memory controller".
constinit const PCI_CLASS_NAME_ROW mMemory[] = {{0x00, u"RAM memory controller", mNone},
                                                {0x01, u"Flash memory controller", mNone},
                                                {0x80, u"Other memory controller", mNone},
                                                PCI_ROWS_END};

// Bytes 01 04 06 give "Bridge Device - PCI/PCI bridge - Subtractive decode".
constinit const PCI_CLASS_NAME_ROW mPciBridgeInterfaces[] = {
    {0x00, u"", nullptr}, {0x01, u"Subtractive decode", nullptr}, PCI_ROWS_END};
// Only the exact values 0x40 and 0x80 match. Interface 0x00, or 0xC0 with both bits set, finds no
// row.
constinit const PCI_CLASS_NAME_ROW mSemiTransparentInterfaces[] = {
    {0x40, u"Primary PCI bus side facing the system host processor", nullptr},
    {0x80, u"Secondary PCI bus side facing the system host processor", nullptr},
    PCI_ROWS_END};
// Belongs to bridge subclass 0x0B; interface 0x02 and above have no row.
constinit const PCI_CLASS_NAME_ROW mAdvancedSwitchingInterfaces[] = {
    {0x00, u"Custom", nullptr}, {0x01, u"ASI-SIG Defined Portal", nullptr}, PCI_ROWS_END};
// Three subclasses have interface tables of their own. Interface 0x01 is therefore named under
// 0x04 and 0x0B, but is UNDEFINED under 0x09, whose table has other codes, and under those that
// use mNone.
constinit const PCI_CLASS_NAME_ROW mBridge[] = {
    {0x00, u"Host/PCI bridge", mNone},
    {0x01, u"PCI/ISA bridge", mNone},
    {0x02, u"PCI/EISA bridge", mNone},
    {0x03, u"PCI/Micro Channel bridge", mNone},
    {0x04, u"PCI/PCI bridge", mPciBridgeInterfaces},
    {0x05, u"PCI/PCMCIA bridge", mNone},
    {0x06, u"NuBus bridge", mNone},
    {0x07, u"CardBus bridge", mNone},
    {0x08, u"RACEway bridge", mNone},
    {0x09, u"Semi-transparent PCI/PCI bridge", mSemiTransparentInterfaces},
    {0x0A, u"InfiniBand/PCI host bridge", mNone},
    {0x0B, u"Advanced Switching/PCI host bridge", mAdvancedSwitchingInterfaces},
    {0x80, u"Other bridge type", mNone},
    PCI_ROWS_END};

// Bytes 02 00 07 give "Simple Communications Controllers - Serial controller - 16550-compatible";
// the codes end at 0x06, so 0x07 is UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mSerialInterfaces[] = {
    {0x00, u"Generic XT-compatible", nullptr}, {0x01, u"16450-compatible", nullptr},
    {0x02, u"16550-compatible", nullptr},      {0x03, u"16650-compatible", nullptr},
    {0x04, u"16750-compatible", nullptr},      {0x05, u"16850-compatible", nullptr},
    {0x06, u"16950-compatible", nullptr},      PCI_ROWS_END};
// The target device sits at 0xFE, far from the controller at 0x03. Such gaps cost nothing, as rows
// are searched and not indexed by code.
constinit const PCI_CLASS_NAME_ROW mParallelInterfaces[] = {{0x00, u"Parallel port", nullptr},
                                                            {0x01, u"Bi-directional parallel port", nullptr},
                                                            {0x02, u"ECP 1.X compliant parallel port", nullptr},
                                                            {0x03, u"IEEE1284 controller", nullptr},
                                                            {0xFE, u"IEEE1284 target device", nullptr},
                                                            PCI_ROWS_END};
// Codes 0x01 to 0x04 name the same chips as in mSerialInterfaces, but 0x00 differs and 0x05 and
// 0x06 have no row, so the tables stay separate.
constinit const PCI_CLASS_NAME_ROW mModemInterfaces[] = {{0x00, u"Generic modem", nullptr},
                                                         {0x01, u"Hayes-compatible modem, 16450", nullptr},
                                                         {0x02, u"Hayes-compatible modem, 16550", nullptr},
                                                         {0x03, u"Hayes-compatible modem, 16650", nullptr},
                                                         {0x04, u"Hayes-compatible modem, 16750", nullptr},
                                                         PCI_ROWS_END};
// The multiport subclass uses mNone, so its interface 0x02 is UNDEFINED, although the same value
// under subclass 0x00 is "16550-compatible".
constinit const PCI_CLASS_NAME_ROW mCommunication[] = {{0x00, u"Serial controller", mSerialInterfaces},
                                                       {0x01, u"Parallel port", mParallelInterfaces},
                                                       {0x02, u"Multiport serial controller", mNone},
                                                       {0x03, u"Modem", mModemInterfaces},
                                                       {0x04, u"GPIB controller", mNone},
                                                       {0x05, u"Smart Card", mNone},
                                                       {0x80, u"Other communication device", mNone},
                                                       PCI_ROWS_END};

// The codes jump from 0x02 to 0x10 and 0x20; bytes 20 00 08 end in "IO(x) APIC interrupt
// controller", while 0x11 finds no row.
constinit const PCI_CLASS_NAME_ROW mPicInterfaces[] = {{0x00, u"Generic 8259", nullptr},
                                                       {0x01, u"ISA", nullptr},
                                                       {0x02, u"EISA", nullptr},
                                                       {0x10, u"IO APIC", nullptr},
                                                       {0x20, u"IO(x) APIC interrupt controller", nullptr},
                                                       PCI_ROWS_END};
// Shares codes 0x01 and 0x02 with the timer table below, but not the name at 0x00, so each
// subclass keeps its own table.
constinit const PCI_CLASS_NAME_ROW mDmaInterfaces[] = {
    {0x00, u"Generic 8237", nullptr}, {0x01, u"ISA", nullptr}, {0x02, u"EISA", nullptr}, PCI_ROWS_END};
// Adds 0x03 to the codes known for DMA; the same value under the DMA subclass is UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mTimerInterfaces[] = {{0x00, u"Generic 8254", nullptr},
                                                         {0x01, u"ISA", nullptr},
                                                         {0x02, u"EISA", nullptr},
                                                         {0x03, u"High Performance Event Timer", nullptr},
                                                         PCI_ROWS_END};
// Stops at 0x01, so interface 0x02, named "EISA" for DMA and timers, is UNDEFINED for an RTC.
constinit const PCI_CLASS_NAME_ROW mRtcInterfaces[] = {
    {0x00, u"Generic", nullptr}, {0x01, u"ISA", nullptr}, PCI_ROWS_END};
// Bytes 03 02 08 give "Base System Peripherals - System timer - High Performance Event Timer".
// Subclasses from 0x04 on use mNone, so there only interface 0x00 finds a row.
constinit const PCI_CLASS_NAME_ROW mSystem[] = {{0x00, u"PIC", mPicInterfaces},
                                                {0x01, u"DMA controller", mDmaInterfaces},
                                                {0x02, u"System timer", mTimerInterfaces},
                                                {0x03, u"RTC controller", mRtcInterfaces},
                                                {0x04, u"Generic PCI Hot-Plug controller", mNone},
                                                {0x05, u"SD Host controller", mNone},
                                                {0x06, u"IOMMU", mNone},
                                                {0x07, u"Root Complex Event Collector", mNone},
                                                {0x80, u"Other system peripheral", mNone},
                                                PCI_ROWS_END};

// Only 0x00 and 0x10 match; the values between them are UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mGameportInterfaces[] = {
    {0x00, u"Generic", nullptr}, {0x10, u"Legacy", nullptr}, PCI_ROWS_END};
// Bytes 10 04 09 give "Input Devices - Gameport controller - Legacy".
constinit const PCI_CLASS_NAME_ROW mInput[] = {{0x00, u"Keyboard", mNone},
                                               {0x01, u"Digitizer (pen)", mNone},
                                               {0x02, u"Mouse controller", mNone},
                                               {0x03, u"Scanner controller", mNone},
                                               {0x04, u"Gameport controller", mGameportInterfaces},
                                               {0x80, u"Other input controller", mNone},
                                               PCI_ROWS_END};

// With just two rows, every subclass from 0x01 to 0x7F is UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mDocking[] = {
    {0x00, u"Generic docking station", mNone}, {0x80, u"Other type of docking station", mNone}, PCI_ROWS_END};

// Here the subclass selects the processor family and the interface adds nothing. Bytes 00 20 0B
// give "Processors - PowerPC", while subclass 0x03 gives "Processors - UNDEFINED".
constinit const PCI_CLASS_NAME_ROW mProcessors[] = {{0x00, u"386", mNone},
                                                    {0x01, u"486", mNone},
                                                    {0x02, u"Pentium", mNone},
                                                    {0x10, u"Alpha", mNone},
                                                    {0x20, u"PowerPC", mNone},
                                                    {0x30, u"MIPS", mNone},
                                                    {0x40, u"Co-processor", mNone},
                                                    {0x80, u"Other processor", mNone},
                                                    PCI_ROWS_END};

// Bytes 10 00 0C reach the second row and end in "Using 1394 OpenHCI spec".
constinit const PCI_CLASS_NAME_ROW mFirewireInterfaces[] = {
    {0x00, u"", nullptr}, {0x10, u"Using 1394 OpenHCI spec", nullptr}, PCI_ROWS_END};
// Bytes 30 03 0C give "Serial Bus Controllers - USB - xHCI". The value 0x80 is a code of its own
// here, not a flag added to the others, so 0xB0 finds no row.
constinit const PCI_CLASS_NAME_ROW mUsbInterfaces[] = {{0x00, u"UHCI", nullptr},
                                                       {0x10, u"OHCI", nullptr},
                                                       {0x20, u"EHCI", nullptr},
                                                       {0x30, u"xHCI", nullptr},
                                                       {0x80, u"No specific programming interface", nullptr},
                                                       {0xFE, u"(Not Host Controller)", nullptr},
                                                       PCI_ROWS_END};
// Bytes 01 07 0C end in "Keyboard Controller Style"; interface 0x03 and above are UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mIpmiInterfaces[] = {{0x00, u"SMIC", nullptr},
                                                        {0x01, u"Keyboard Controller Style", nullptr},
                                                        {0x02, u"Block Transfer", nullptr},
                                                        PCI_ROWS_END};
// A table of its own for a single row, since interface 0x00 has a name here and mNone is shared by
// other subclasses.
constinit const PCI_CLASS_NAME_ROW mSercosInterfaces[] = {{0x00, u"SERCOS Interface Standard (IEC 61491)", nullptr},
                                                          PCI_ROWS_END};
// Interface tables hang on 0x00, 0x03, 0x07 and 0x08. An interface such as 0x10 is therefore named
// for FireWire and USB, but is UNDEFINED for Fibre Channel.
constinit const PCI_CLASS_NAME_ROW mSerialBus[] = {{0x00, u"FireWire (IEEE 1394)", mFirewireInterfaces},
                                                   {0x01, u"ACCESS.bus", mNone},
                                                   {0x02, u"SSA", mNone},
                                                   {0x03, u"USB", mUsbInterfaces},
                                                   {0x04, u"Fibre Channel", mNone},
                                                   {0x05, u"System Management Bus", mNone},
                                                   {0x06, u"InfiniBand", mNone},
                                                   {0x07, u"IPMI", mIpmiInterfaces},
                                                   {0x08, u"SERCOS", mSercosInterfaces},
                                                   {0x09, u"CANbus", mNone},
                                                   {0x80, u"Other bus type", mNone},
                                                   PCI_ROWS_END};

// Reached only through wireless subclass 0x01: bytes 10 01 0D end in "UWB Radio controller",
// though the subclass itself is still shown as "Consumer IR controller".
constinit const PCI_CLASS_NAME_ROW mConsumerIrInterfaces[] = {
    {0x00, u"Consumer IR controller", nullptr}, {0x10, u"UWB Radio controller", nullptr}, PCI_ROWS_END};
// Codes come in groups with gaps between them, so subclass 0x02 is UNDEFINED; bytes 00 11 0D give
// "Wireless Controllers - Bluetooth".
constinit const PCI_CLASS_NAME_ROW mWireless[] = {{0x00, u"iRDA compatible controller", mNone},
                                                  {0x01, u"Consumer IR controller", mConsumerIrInterfaces},
                                                  {0x10, u"RF controller", mNone},
                                                  {0x11, u"Bluetooth", mNone},
                                                  {0x12, u"Broadband", mNone},
                                                  {0x20, u"Ethernet (802.11a - 5 GHz)", mNone},
                                                  {0x21, u"Ethernet (802.11b - 2.4 GHz)", mNone},
                                                  {0x80, u"Other type of wireless controller", mNone},
                                                  PCI_ROWS_END};

// Only subclass 0x00 is known; a different one leaves the base name followed by UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mIntelligentIo[] = {{0x00, u"I2O Architecture", mNone}, PCI_ROWS_END};

// Subclasses begin at 0x01, so bytes 00 00 0F give "Satellite Communications Controllers -
// UNDEFINED", whereas 00 03 0F ends in "Voice".
constinit const PCI_CLASS_NAME_ROW mSatellite[] = {{0x01, u"TV", mNone},
                                                   {0x02, u"Audio", mNone},
                                                   {0x03, u"Voice", mNone},
                                                   {0x04, u"Data", mNone},
                                                   {0x80, u"Other satellite communication controller", mNone},
                                                   PCI_ROWS_END};

// Bytes 00 10 10 give "Encryption/Decryption Controllers - Entertainment Encrypt/Decrypt"; the two
// values 0x10 are looked up in different tables.
constinit const PCI_CLASS_NAME_ROW mEncryption[] = {{0x00, u"Network & computing Encrypt/Decrypt", mNone},
                                                    {0x10, u"Entertainment Encrypt/Decrypt", mNone},
                                                    {0x80, u"Other Encrypt/Decrypt", mNone},
                                                    PCI_ROWS_END};

// Bytes 00 20 11 give "Data Acquisition & Signal Processing Controllers - Management card".
constinit const PCI_CLASS_NAME_ROW mDataAcquisition[] = {{0x00, u"DPIO modules", mNone},
                                                         {0x01, u"Performance Counters", mNone},
                                                         {0x10, u"Communications synchronization", mNone},
                                                         {0x20, u"Management card", mNone},
                                                         {0x80, u"Other DAQ & SP controllers", mNone},
                                                         PCI_ROWS_END};

// The base class and its one subclass have the same name, so bytes 00 00 12 print "Processing
// Accelerators" twice.
constinit const PCI_CLASS_NAME_ROW mAccelerators[] = {{0x00, u"Processing Accelerators", mNone}, PCI_ROWS_END};
// Bytes 00 00 13 use this row; any subclass other than 0x00 is UNDEFINED.
constinit const PCI_CLASS_NAME_ROW mInstrumentation[] = {{0x00, u"Non-Essential Instrumentation Function", mNone},
                                                         PCI_ROWS_END};

}  // namespace

// Stands outside the unnamed namespace because PrintPciClassCode starts its search here from
// another file. Base classes 0x14 to 0xFE have no row, so 0x40 prints as "UNDEFINED - UNDEFINED".
// The row for 0xFF has a null lower table, which FindRow accepts: the base name is printed and the
// subclass is UNDEFINED. A new base class needs its row ahead of PCI_ROWS_END, as rows after it
// are never reached.
constinit const PCI_CLASS_NAME_ROW PciClassNameTable[] = {
    {0x00, u"Pre 2.0 device", mPreTwo},
    {0x01, u"Mass Storage Controller", mMassStorage},
    {0x02, u"Network Controller", mNetwork},
    {0x03, u"Display Controller", mDisplay},
    {0x04, u"Multimedia Device", mMultimedia},
    {0x05, u"Memory Controller", mMemory},
    {0x06, u"Bridge Device", mBridge},
    {0x07, u"Simple Communications Controllers", mCommunication},
    {0x08, u"Base System Peripherals", mSystem},
    {0x09, u"Input Devices", mInput},
    {0x0A, u"Docking Stations", mDocking},
    {0x0B, u"Processors", mProcessors},
    {0x0C, u"Serial Bus Controllers", mSerialBus},
    {0x0D, u"Wireless Controllers", mWireless},
    {0x0E, u"Intelligent IO Controllers", mIntelligentIo},
    {0x0F, u"Satellite Communications Controllers", mSatellite},
    {0x10, u"Encryption/Decryption Controllers", mEncryption},
    {0x11, u"Data Acquisition & Signal Processing Controllers", mDataAcquisition},
    {0x12, u"Processing Accelerators", mAccelerators},
    {0x13, u"Non-Essential Instrumentation", mInstrumentation},
    {0xFF, u"Device does not fit in any defined classes", nullptr},
    PCI_ROWS_END};
