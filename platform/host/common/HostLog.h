// kapu-host debug log: one place that collects what a run says below the console.
//
//   kapuhost::DebugLogOpen("run.log");         // also append to a file ("" = in memory only)
//   kapuhost::DebugLogWrite("bytes from port 0x402");
//   kapuhost::HostNote("kapu-host: loading Shell.efi");   // logged and printed on stderr
//   const std::string &All = kapuhost::DebugLogText();     // tests read everything written so far
//
// The log is used from one thread (the run's thread, including its trap handlers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kapuhost {

// Starts a fresh log: clears the in-memory text and, when Path is not empty, truncates that file and
// mirrors every later write into it. Returns false (and keeps logging in memory) if the file cannot
// be opened.
bool DebugLogOpen(const std::string &Path);
// Appends Text unchanged (port 0x402 bytes, standard-error text, host notes).
void DebugLogWrite(std::string_view Text);
// Everything written since the last DebugLogOpen (or since the start).
const std::string &DebugLogText();
// A message from kapu-host itself: written to stderr and to the log, each ended by a line end.
void HostNote(std::string_view Text);
// Flushes and closes the log file; the in-memory text stays.
void DebugLogClose();

// "0x1f": how kapu-host messages write addresses, offsets and field values.
std::string HexText(uint64_t Value);

}  // namespace kapuhost
