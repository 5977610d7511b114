// The open bus behind OpenBus.h.
#include "platform/host/traps/OpenBus.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/common/HostLog.h"

namespace kapuhost::traps {
namespace {

constexpr uint64_t kPage = 4096;

// The main thread's stack from /proc/self/maps, widened down by its size limit: a page mapped in
// that room would stop the stack from growing.
void FindStack(uint64_t &Low, uint64_t &High) {
  Low = High = 0;
  FILE *Maps = std::fopen("/proc/self/maps", "r");
  if (Maps == nullptr) {
    return;
  }
  char Line[512];
  while (std::fgets(Line, sizeof Line, Maps) != nullptr) {
    if (std::strstr(Line, "[stack]") == nullptr) {
      continue;
    }
    unsigned long long Start = 0, End = 0;
    if (std::sscanf(Line, "%llx-%llx", &Start, &End) == 2) {
      rlimit Limit{};
      uint64_t Room = 8ULL << 20;
      if (getrlimit(RLIMIT_STACK, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur > Room) {
        Room = Limit.rlim_cur;
      }
      High = End;
      Low = End > Room ? End - Room : 0;
      if (Start < Low) {
        Low = Start;
      }
    }
    break;
  }
  std::fclose(Maps);
}

}  // namespace

void OpenBusPrepare(OpenBusState &State, bool Enabled, unsigned Limit) {
  State = OpenBusState{};
  State.Enabled = Enabled;
  State.Limit = Limit;
  if (Enabled) {
    FindStack(State.StackLow, State.StackHigh);
  }
}

bool OpenBusMap(OpenBusState &State, uint64_t Address, std::string_view Image, uint64_t Offset, std::string &Why) {
  Why.clear();
  if (!State.Enabled) {
    return false;
  }
  const uint64_t Page = Address & ~(kPage - 1);
  if (Address < kOpenBusLow || Address >= kOpenBusHigh) {
    Why = Address < kOpenBusLow ? "page 0 stays unmapped" : "beyond the open bus";
    return false;
  }
  if (Page < State.StackHigh && Page + kPage > State.StackLow) {
    Why = "room of kapu-host's stack";
    return false;
  }
  if (State.Mapped >= State.Limit) {
    Why = "open bus limit of " + std::to_string(State.Limit) + " pages reached";
    return false;
  }
  // MAP_FIXED_NOREPLACE: whatever is there already (kapu-host's own memory) stays untouched.
  void *Mapped = mmap(reinterpret_cast<void *>(Page), kPage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (Mapped == MAP_FAILED || reinterpret_cast<uint64_t>(Mapped) != Page) {
    const int Error = errno;
    if (Mapped != MAP_FAILED) {
      munmap(Mapped, kPage);  // an old kernel that took the address as a hint only
    }
    Why = std::string("open bus cannot map it: ") + std::strerror(Mapped != MAP_FAILED ? EEXIST : Error);
    return false;
  }
  std::memset(Mapped, 0xFF, kPage);
  State.Mapped++;
  DebugLogWrite("kapu-host: open bus at " + HexText(Page) + " for " + std::string(Image) + " at +" + HexText(Offset) +
                " (address " + HexText(Address) + ")\n");
  return true;
}

}  // namespace kapuhost::traps
