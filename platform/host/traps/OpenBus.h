// Open bus: an image's read of an address nothing is mapped at gets a page of 0xFF there, as a
// machine's unclaimed bus answers all ones, and the access is retried. Off unless asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kapuhost::traps {

struct OpenBusState {
  bool Enabled = false;
  unsigned Limit = 0;  // pages a run may map
  unsigned Mapped = 0;
  uint64_t StackLow = 0, StackHigh = 0;  // the main stack and the room it may grow into
};

// Prepares State for a run: the stack range is read once here, outside any signal handler.
void OpenBusPrepare(OpenBusState &State, bool Enabled, unsigned Limit);

// Maps a page of 0xFF at Address's page when the open bus allows it there: enabled, at 0x1000 or
// above and below 2^47, not the main stack's room, under the limit. Image and Offset name the
// access in the log line. False with Why set (empty when the open bus is simply off).
bool OpenBusMap(OpenBusState &State, uint64_t Address, std::string_view Image, uint64_t Offset, std::string &Why);

inline constexpr uint64_t kOpenBusLow = 0x1000;
inline constexpr uint64_t kOpenBusHigh = 1ULL << 47;

}  // namespace kapuhost::traps
