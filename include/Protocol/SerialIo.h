// Serial I/O protocol: a UART's line settings, control lines and byte transfer, and the UART
// device-path node that states the settings in the port's path.
#pragma once

#include "Protocol/DevicePath.h"
#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiSerialIoProtocolGuid = {
    0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};
// DeviceTypeGuid of a port with a terminal attached (revision 1.1).
inline constexpr EFI_GUID gEfiSerialTerminalDeviceTypeGuid = {
    0x6AD9A60F, 0x5815, 0x4C7C, {0x8A, 0x10, 0x50, 0x53, 0xD2, 0xBF, 0x7A, 0x1B}};

#define EFI_SERIAL_IO_PROTOCOL_REVISION 0x00010000
#define EFI_SERIAL_IO_PROTOCOL_REVISION1p1 0x00010001

// Control bits: the first two and the last three are set by SetControl, the rest only read.
#define EFI_SERIAL_DATA_TERMINAL_READY 0x0001
#define EFI_SERIAL_REQUEST_TO_SEND 0x0002
#define EFI_SERIAL_CLEAR_TO_SEND 0x0010
#define EFI_SERIAL_DATA_SET_READY 0x0020
#define EFI_SERIAL_RING_INDICATE 0x0040
#define EFI_SERIAL_CARRIER_DETECT 0x0080
#define EFI_SERIAL_INPUT_BUFFER_EMPTY 0x0100
#define EFI_SERIAL_OUTPUT_BUFFER_EMPTY 0x0200
#define EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE 0x1000
#define EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE 0x2000
#define EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE 0x4000

enum EFI_PARITY_TYPE : UINT32 {
  DefaultParity,
  NoParity,
  EvenParity,
  OddParity,
  MarkParity,
  SpaceParity,
};

enum EFI_STOP_BITS_TYPE : UINT32 {
  DefaultStopBits,
  OneStopBit,
  OneFiveStopBits,
  TwoStopBits,
};

struct EFI_SERIAL_IO_MODE {
  UINT32 ControlMask;  // the control bits the device supports
  UINT32 Timeout;      // microseconds to wait for each byte
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  UINT32 Parity;    // EFI_PARITY_TYPE
  UINT32 StopBits;  // EFI_STOP_BITS_TYPE
};
static_assert(offsetof(EFI_SERIAL_IO_MODE, BaudRate) == 8, "serial mode BaudRate");
static_assert(offsetof(EFI_SERIAL_IO_MODE, StopBits) == 28, "serial mode StopBits");
static_assert(sizeof(EFI_SERIAL_IO_MODE) == 32, "serial mode");

struct EFI_SERIAL_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SERIAL_RESET)(EFI_SERIAL_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_ATTRIBUTES)(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate,
                                                      UINT32 ReceiveFifoDepth, UINT32 Timeout, EFI_PARITY_TYPE Parity,
                                                      UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_GET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_WRITE)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_READ)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  EFI_SERIAL_RESET Reset;
  EFI_SERIAL_SET_ATTRIBUTES SetAttributes;
  EFI_SERIAL_SET_CONTROL_BITS SetControl;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  EFI_SERIAL_WRITE Write;  // BufferSize comes back as the bytes written
  EFI_SERIAL_READ Read;    // BufferSize comes back as the bytes read
  EFI_SERIAL_IO_MODE *Mode;
  const EFI_GUID *DeviceTypeGuid;  // revision 1.1; NULL when nothing is known of the attached device
};
static_assert(offsetof(EFI_SERIAL_IO_PROTOCOL, Reset) == 8, "serial I/O Reset");
static_assert(offsetof(EFI_SERIAL_IO_PROTOCOL, Mode) == 56, "serial I/O Mode");
static_assert(sizeof(EFI_SERIAL_IO_PROTOCOL) == 72, "serial I/O protocol");

#ifndef MSG_UART_DP
#define MSG_UART_DP 0x0E
#endif

// Messaging node Uart(Baud,DataBits,Parity,StopBits); 0 in a field means the default. Parity and
// StopBits hold EFI_PARITY_TYPE and EFI_STOP_BITS_TYPE values.
#pragma pack(push, 1)
struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
};
#pragma pack(pop)
static_assert(offsetof(UART_DEVICE_PATH, BaudRate) == 8, "UART node BaudRate");
static_assert(sizeof(UART_DEVICE_PATH) == 19, "UART node");
