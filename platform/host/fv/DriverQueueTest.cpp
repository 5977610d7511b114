// The order DXE drivers start in: passes in file order while one starts, protocols installed by
// one driver satisfying later ones, BEFORE and AFTER around their target, and what never starts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Pi/PiDependency.h"
#include "platform/host/fv/DriverQueue.h"

namespace kapuhost::fv {
namespace {

// Only Data1 varies, so one number stands for a whole GUID and the fake platform can get it back
// by reading Data1 alone.
EFI_GUID Guid(uint32_t Tag) { return EFI_GUID{Tag, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

// Gives the op-code and the 16 raw bytes of the GUID, 17 bytes without an END, so that Needs and
// Order can finish it in their own way.
std::vector<uint8_t> Push(uint32_t Tag) {
  std::vector<uint8_t> Bytes{EFI_DEP_PUSH};
  const EFI_GUID G = Guid(Tag);
  const auto *Raw = reinterpret_cast<const uint8_t *>(&G);
  Bytes.insert(Bytes.end(), Raw, Raw + sizeof G);
  return Bytes;
}

// BEFORE and AFTER are laid out like PUSH, an op-code and then a GUID, so byte 0 is simply
// overwritten. With END the result is 18 bytes, the one length the form check accepts for an
// order.
std::vector<uint8_t> Order(uint8_t Op, uint32_t File) {
  std::vector<uint8_t> Bytes = Push(File);
  Bytes[0] = Op;
  Bytes.push_back(EFI_DEP_END);
  return Bytes;
}

// The smallest expression with a dependency: its value is TRUE exactly when the protocol with this
// tag is installed.
std::vector<uint8_t> Needs(uint32_t Protocol) {
  std::vector<uint8_t> Bytes = Push(Protocol);
  Bytes.push_back(EFI_DEP_END);
  return Bytes;
}

// A fake platform: starting driver N installs protocol 0x100 + N.
struct Platform {
  // Holds the Data1 of each installed protocol. Tests also insert here directly, to stand for a
  // protocol that comes from outside the queue.
  std::set<uint32_t> Protocols;
  std::vector<std::string> Started;
  size_t Run(DriverQueue &Queue) {
    // The queue asks this again at each evaluation, so a protocol inserted by the start callback
    // already counts for drivers later in the same pass.
    return Queue.Run([this](const EFI_GUID &P) { return Protocols.count(P.Data1) != 0; },
                     [this](const QUEUED_DRIVER &D) {
                       Started.push_back(D.Label);
                       Protocols.insert(0x100 + D.File.Data1);
                     });
  }
};

QUEUED_DRIVER Driver(uint32_t File, const std::string &Label, std::vector<uint8_t> Depex = {}, bool HasDepex = true) {
  QUEUED_DRIVER D;
  D.File = Guid(File);
  D.Label = Label;
  // Emptiness has to be read before Depex is moved from below. A driver given no bytes counts as
  // having no expression and is ready at once.
  D.HasDepex = HasDepex && !Depex.empty();
  D.Depex = std::move(Depex);
  return D;
}

TEST(DriverQueueTest, StartOrder) {
  struct Case {
    const char *Name;
    std::vector<QUEUED_DRIVER> Drivers;
    std::vector<std::string> Started;
    std::vector<std::string> Waiting;
  };
  // AND needs two values and finds one, so the form check in Add refuses the expression.
  const std::vector<uint8_t> Malformed{EFI_DEP_TRUE, EFI_DEP_AND, EFI_DEP_END};
  // The part behind SOR is TRUE, so nothing but the schedule flag keeps this driver from starting.
  const std::vector<uint8_t> Held{EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END};
  // Without the flag set below, this driver would have no expression at all and would start at
  // once.
  QUEUED_DRIVER Unreadable = Driver(1, "hidden");
  Unreadable.DepexUnreadable = true;
  // In the before-and-after case, pass 1 skips "after" and "before" on their own turns, finds
  // 0x104 missing for "target", and starts "base", which installs 0x104. Pass 2 reaches "target"
  // and starts "before", "target" and "after" together. In the three-pass chain, "a" installs
  // 0x103 for "b", which installs 0x102 for "c"; each stands ahead of its supplier in the file
  // order and so has to wait for another pass.
  const Case Cases[] = {
      {"file order without expressions", {Driver(1, "one"), Driver(2, "two")}, {"one", "two"}, {}},
      {"a later driver's protocol: the next pass",
       {Driver(1, "late", Needs(0x102)), Driver(2, "early")},
       {"early", "late"},
       {}},
      {"an earlier driver's protocol: the same pass",
       {Driver(1, "first"), Driver(2, "second", Needs(0x101))},
       {"first", "second"},
       {}},
      {"a chain over three passes",
       {Driver(1, "c", Needs(0x102)), Driver(2, "b", Needs(0x103)), Driver(3, "a")},
       {"a", "b", "c"},
       {}},
      {"never met", {Driver(1, "lonely", Needs(0x999))}, {}, {"lonely: its dependencies are not met"}},
      {"malformed", {Driver(1, "broken", Malformed)}, {}, {"broken: malformed dependency expression"}},
      {"schedule on request", {Driver(1, "held", Held)}, {}, {"held: held for a schedule request"}},
      {"an expression that cannot be read", {Unreadable}, {}, {"hidden: its dependency expression cannot be read"}},
      {"before and after their target",
       {Driver(1, "after", Order(EFI_DEP_AFTER, 3)), Driver(2, "before", Order(EFI_DEP_BEFORE, 3)),
        Driver(3, "target", Needs(0x104)), Driver(4, "base")},
       {"base", "before", "target", "after"},
       {}},
      {"before a driver that never starts",
       {Driver(1, "before", Order(EFI_DEP_BEFORE, 2)), Driver(2, "target", Needs(0x999))},
       {},
       {"before: the driver it runs before never started", "target: its dependencies are not met"}},
  };
  for (const Case &Each : Cases) {
    DriverQueue Queue;
    for (const QUEUED_DRIVER &D : Each.Drivers) {
      Queue.Add(D);
    }
    // Queue and platform are new for each case, so no protocol or started driver carries over to
    // the next.
    Platform Machine;
    // The count sums all passes and includes drivers started as neighbours of a target: 1 + 3 = 4
    // in the before-and-after case.
    EXPECT_EQ(Machine.Run(Queue), Each.Started.size()) << Each.Name;
    EXPECT_EQ(Machine.Started, Each.Started) << Each.Name;
    EXPECT_EQ(Queue.Waiting(), Each.Waiting) << Each.Name;
    // A second run starts nothing twice.
    EXPECT_EQ(Machine.Run(Queue), 0u) << Each.Name;
  }
}

TEST(DriverQueueTest, AScheduleRequestReleasesAHeldDriverOnce) {
  // Only the two addresses matter. The equal values show that Schedule compares the Context
  // pointers, not what they point to.
  const int VolumeA = 0, VolumeB = 0;
  // This driver is held twice, first by SOR and then by the missing protocol 0x102, so a schedule
  // request alone must not start it.
  std::vector<uint8_t> HeldNeeding = {EFI_DEP_SOR};
  const std::vector<uint8_t> Need = Needs(0x102);
  HeldNeeding.insert(HeldNeeding.end(), Need.begin(), Need.end());
  DriverQueue Queue;
  QUEUED_DRIVER Held = Driver(1, "held", {EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END});
  Held.Context = &VolumeA;
  QUEUED_DRIVER Waits = Driver(3, "held, then waiting", HeldNeeding);
  Waits.Context = &VolumeA;
  QUEUED_DRIVER Plain = Driver(2, "plain", Needs(0x999));
  Plain.Context = &VolumeA;
  Queue.Add(Held);
  Queue.Add(Waits);
  Queue.Add(Plain);
  Platform Machine;
  EXPECT_EQ(Machine.Run(Queue), 0u);
  // Only a held driver of that volume is released, and only once.
  EXPECT_FALSE(Queue.Schedule(&VolumeB, Guid(1)));
  // Driver 2 is in the queue, but its expression has no SOR, so there is no flag to clear.
  EXPECT_FALSE(Queue.Schedule(&VolumeA, Guid(2)));
  EXPECT_FALSE(Queue.Schedule(&VolumeA, Guid(9)));
  EXPECT_TRUE(Queue.Schedule(&VolumeA, Guid(1)));
  EXPECT_FALSE(Queue.Schedule(&VolumeA, Guid(1)));
  // Released, the rest of its expression decides: TRUE starts at once ...
  EXPECT_EQ(Machine.Run(Queue), 1u);
  // Starting driver 1 installs 0x101, which neither of the others needs, so they stay where they
  // are.
  EXPECT_EQ(Machine.Started, std::vector<std::string>{"held"});
  // ... a protocol still missing keeps it waiting, now for that protocol.
  EXPECT_TRUE(Queue.Schedule(&VolumeA, Guid(3)));
  EXPECT_EQ(Machine.Run(Queue), 0u);
  EXPECT_EQ(Queue.Waiting(), (std::vector<std::string>{"held, then waiting: its dependencies are not met",
                                                       "plain: its dependencies are not met"}));
  // Inserted by hand because driver 2, whose start would install 0x102, waits for 0x999 and never
  // runs.
  Machine.Protocols.insert(0x102);
  EXPECT_EQ(Machine.Run(Queue), 1u);
  EXPECT_EQ(Machine.Started, (std::vector<std::string>{"held", "held, then waiting"}));
}

// An unmet dependency is not a final verdict: the driver stays queued and its expression is
// evaluated anew in each Run.
TEST(DriverQueueTest, ALaterRunStartsWhatBecameReady) {
  DriverQueue Queue;
  Queue.Add(Driver(1, "waits", Needs(0x500)));
  Platform Machine;
  EXPECT_EQ(Machine.Run(Queue), 0u);
  Machine.Protocols.insert(0x500);
  EXPECT_EQ(Machine.Run(Queue), 1u);
  EXPECT_EQ(Machine.Started, std::vector<std::string>{"waits"});
  EXPECT_TRUE(Queue.Waiting().empty());
}

}  // namespace
}  // namespace kapuhost::fv
