// Events, task priorities and their notification order, timers on the virtual clock, Stall,
// WaitForEvent, poll hooks and the watchdog.
#include <string>

#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

using HostEventsTest = ServicesTest;

// Drives the event, timer, watchdog and reset services through the boot and runtime service tables
// and checks what ran, in what order and at what time. Notifications are plain functions, so they
// report through the globals here: RecordNotify appends to mOrder, which a test clears before it
// relies on the contents. Most time-based checks use the virtual clock, where Stall moves time
// exactly; HostClockTest turns it off and checks bounds instead. The last test checks when
// protocol notifications run relative to a multiple install.
std::vector<std::string> mOrder;
// Gives notification functions, which cannot capture the fixture, a way to call boot services. A
// test must set it before such a notification can run.
EFI_BOOT_SERVICES *mBs = nullptr;

// Context has to be a C string. An event with context "A" that runs at TPL_CALLBACK, which is 8,
// records "A@8", so one entry shows both the order and the level.
VOID EFIAPI RecordNotify(EFI_EVENT, VOID *Context) {
  mOrder.push_back(static_cast<const char *>(Context) + std::string("@") + std::to_string(CurrentTpl()));
}

TEST_F(HostEventsTest, CreateEventRejectsBadTypesAndLevels) {
  struct Case {
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithNotify;
    EFI_STATUS Expected;
  };
  // The rows cover each refusal in CreateEventCommon: both notify kinds together, a missing
  // function, a level at either excluded bound, a bit outside the known mask (0x400), and a low
  // legacy bit joined to EVT_TIMER, which passes the mask but not the exact match.
  const Case Cases[] = {
      {0, 0, false, EFI_SUCCESS},
      {EVT_TIMER, 0, false, EFI_SUCCESS},
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, EFI_SUCCESS},
      {EVT_TIMER | EVT_NOTIFY_WAIT, TPL_NOTIFY, true, EFI_SUCCESS},
      {EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, true, EFI_SUCCESS},
      {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, true, EFI_INVALID_PARAMETER},
      {0x00000400, 0, false, EFI_INVALID_PARAMETER},
      {EVT_TIMER | 0x00000001, TPL_CALLBACK, true, EFI_INVALID_PARAMETER},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Type);
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(
        Bs->CreateEvent(Each.Type, Each.Tpl, Each.WithNotify ? RecordNotify : nullptr, const_cast<char *>("x"), &Event),
        Each.Expected);
    if (Each.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
      // The first close took the record out of the live set, so the same handle is now refused
      // rather than freed twice.
      EXPECT_EQ(Bs->CloseEvent(Event), EFI_INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EFI_EVENT Event = nullptr;
  // A legacy type already implies its own group, so naming another one is an error.
  EXPECT_EQ(Bs->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, RecordNotify, nullptr,
                              &gEfiEventReadyToBootGuid, &Event),
            EFI_INVALID_PARAMETER);
}

TEST_F(HostEventsTest, NotificationsRunOnRestoreTplHighestLevelFirstInSignalOrder) {
  mOrder.clear();
  EFI_EVENT CallbackA = nullptr, CallbackB = nullptr, Notify = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("A"), &CallbackA),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("B"), &CallbackB),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordNotify, const_cast<char *>("N"), &Notify),
            EFI_SUCCESS);

  // At TPL_HIGH_LEVEL no queue is above the current level, so the signals that follow collect
  // without running.
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Old, static_cast<EFI_TPL>(TPL_APPLICATION));
  // B is signalled before A although A was created first. The later "B@8", "A@8" therefore shows
  // signal order within a level, not creation order.
  Bs->SignalEvent(CallbackB);
  Bs->SignalEvent(CallbackA);
  Bs->SignalEvent(Notify);
  Bs->SignalEvent(CallbackA);  // already signalled: no second notification
  EXPECT_TRUE(mOrder.empty());
  Bs->RestoreTPL(TPL_CALLBACK);  // only what is above TPL_CALLBACK runs
  EXPECT_EQ(mOrder, std::vector<std::string>{"N@16"});
  EXPECT_EQ(CurrentTpl(), static_cast<EFI_TPL>(TPL_CALLBACK));
  // Going back to TPL_APPLICATION (4) releases the two entries that were waiting at level 8.
  Bs->RestoreTPL(Old);
  EXPECT_EQ(mOrder, (std::vector<std::string>{"N@16", "B@8", "A@8"}));
  EXPECT_EQ(CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));

  // At TPL_APPLICATION a signal runs its notification at once; the signal is then spent.
  mOrder.clear();
  Bs->SignalEvent(CallbackA);
  EXPECT_EQ(mOrder, std::vector<std::string>{"A@8"});
  EXPECT_EQ(Bs->CheckEvent(CallbackA), EFI_INVALID_PARAMETER);  // signal-type events are not checked
}

TEST_F(HostEventsTest, EventGroupsSignalEveryMember) {
  mOrder.clear();
  EFI_GUID Group = TestGuid(30);
  EFI_EVENT First = nullptr, Second = nullptr, Outsider = nullptr;
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, "1", &Group, &First), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordNotify, "2", &Group, &Second), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("3"), &Outsider),
            EFI_SUCCESS);
  // Signalling First queues both members before anything runs. Dispatch then takes level 16 ahead
  // of level 8, so "2" comes first although "1" is the event that was signalled. Outsider has no
  // group and stays silent.
  ASSERT_EQ(Bs->SignalEvent(First), EFI_SUCCESS);
  EXPECT_EQ(mOrder, (std::vector<std::string>{"2@16", "1@8"}));
  // A closed member drops out of the group, and signalling the group no longer reaches it.
  ASSERT_EQ(Bs->CloseEvent(Second), EFI_SUCCESS);
  mOrder.clear();
  ASSERT_EQ(Bs->SignalEvent(First), EFI_SUCCESS);
  EXPECT_EQ(mOrder, std::vector<std::string>{"1@8"});
}

// A wait notification that signals its event on the second call (like a key arriving).
int mWaitCalls = 0;
VOID EFIAPI SignalOnSecondCall(EFI_EVENT Event, VOID *) {
  // The test is for exactly the second call, so later calls count up without signalling. The event
  // is wait-type, so this signal sets its state and does not queue the notification again.
  if (++mWaitCalls == 2) {
    mBs->SignalEvent(Event);
  }
}

TEST_F(HostEventsTest, CheckEventRunsTheWaitNotificationThenTestsAgain) {
  mBs = Bs;
  mWaitCalls = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalOnSecondCall, nullptr, &Event), EFI_SUCCESS);
  // The first call runs the notification without a signal, so the second test inside CheckEvent
  // still finds the event unsignalled.
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(mWaitCalls, 1);
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_SUCCESS);  // the notification signalled it just now
  EXPECT_EQ(mWaitCalls, 2);
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);  // CheckEvent consumed the signal
  EXPECT_EQ(mWaitCalls, 3);

  // At or above the notification's level the notification cannot run.
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  // The notification is queued but level 16 is not above the current level 16, so the call count
  // stays at 3.
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(mWaitCalls, 3);
  Bs->RestoreTPL(Old);  // the queued notification runs now
  EXPECT_EQ(mWaitCalls, 4);

  // A type-0 event is plain state.
  EFI_EVENT Flag = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Flag), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Flag), EFI_NOT_READY);
  Bs->SignalEvent(Flag);
  EXPECT_EQ(Bs->CheckEvent(Flag), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Flag), EFI_NOT_READY);
}

TEST_F(HostEventsTest, WaitForEventWaitsForTimersAndRefusesAboveApplication) {
  EFI_EVENT Timer = nullptr, Never = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Never), EFI_SUCCESS);
  // SetTimer counts in units of 100 ns: 50,000,000 units are 5,000,000,000 ns.
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 5 * 10000000ULL), EFI_SUCCESS);  // 5 s
  uint64_t Start = NowNs();
  // The event that is never signalled comes first, so an Index of 1 shows that the wait went past
  // it to the timer.
  EFI_EVENT Both[] = {Never, Timer};
  // Starts at a value that is no valid index here, so the check below proves that WaitForEvent
  // wrote it.
  UINTN Index = 9;
  ASSERT_EQ(Bs->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1U);
  EXPECT_EQ(NowNs() - Start, 5000000000ULL);  // the virtual clock jumped exactly there

  EXPECT_EQ(Bs->WaitForEvent(0, Both, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->WaitForEvent(2, Both, nullptr), EFI_INVALID_PARAMETER);
  EFI_EVENT Signal = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("s"), &Signal),
            EFI_SUCCESS);
  EFI_EVENT WithSignal[] = {Signal};
  // A signal-type event cannot be waited on, for the same reason that CheckEvent refuses it.
  EXPECT_EQ(Bs->WaitForEvent(1, WithSignal, &Index), EFI_INVALID_PARAMETER);
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  // Both is acceptable at TPL_APPLICATION, as the first wait showed, so the raised level alone
  // causes this result.
  EXPECT_EQ(Bs->WaitForEvent(2, Both, &Index), EFI_UNSUPPORTED);
  Bs->RestoreTPL(Old);
}

TEST_F(HostEventsTest, TimersOnTheVirtualClockRelativePeriodicAndCancelled) {
  mOrder.clear();
  EFI_EVENT Periodic = nullptr, Relative = nullptr, Cancelled = nullptr;
  ASSERT_EQ(
      Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("P"), &Periodic),
      EFI_SUCCESS);
  ASSERT_EQ(
      Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordNotify, const_cast<char *>("R"), &Relative),
      EFI_SUCCESS);
  ASSERT_EQ(
      Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, const_cast<char *>("C"), &Cancelled),
      EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Periodic, TimerPeriodic, 1000000), EFI_SUCCESS);  // 100 ms
  ASSERT_EQ(Bs->SetTimer(Relative, TimerRelative, 2500000), EFI_SUCCESS);  // 250 ms
  // This would be due at 150 ms, well inside the stall, so the absence of "C" from mOrder proves
  // that the cancel worked.
  ASSERT_EQ(Bs->SetTimer(Cancelled, TimerRelative, 1500000), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Cancelled, TimerCancel, 0), EFI_SUCCESS);
  // The periodic timer is due at 100, 200 and 300 ms and the relative one at 250 ms, which gives
  // P, P, R, P. The fourth period, at 400 ms, lies beyond the stall.
  ASSERT_EQ(Bs->Stall(350000), EFI_SUCCESS);  // 350 ms, stepping through every deadline
  // Has to come before the huge stall, which would otherwise run a notification for every 100 ms
  // of it.
  ASSERT_EQ(Bs->SetTimer(Periodic, TimerCancel, 0), EFI_SUCCESS);
  uint64_t Before = NowNs();
  // Stall takes microseconds. Dividing by 2000 keeps the later multiplication by 1000 at about
  // half of UINT64_MAX, so the nanosecond count does not overflow.
  ASSERT_EQ(Bs->Stall(UINT64_MAX / 2000), EFI_SUCCESS);  // nothing due: one jump, not millions of steps
  EXPECT_EQ(NowNs() - Before, (UINT64_MAX / 2000) * 1000);
  EXPECT_EQ(mOrder, (std::vector<std::string>{"P@8", "P@8", "R@16", "P@8"}));

  EFI_EVENT Plain = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  // Plain was created without EVT_TIMER, so it cannot be given a deadline.
  EXPECT_EQ(Bs->SetTimer(Plain, TimerRelative, 1), EFI_INVALID_PARAMETER);
  // The valid delay types are 0 to 2, so 3 is refused even for a timer event.
  EXPECT_EQ(Bs->SetTimer(Periodic, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);

  // Closing an event inside its own notification is safe.
  struct SelfClose {
    static VOID EFIAPI Notify(EFI_EVENT Event, VOID *) { mBs->CloseEvent(Event); }
  };
  mBs = Bs;
  EFI_EVENT Once = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SelfClose::Notify, nullptr, &Once),
            EFI_SUCCESS);
  // The period is 10 units, or 1 us, and the stall lasts 10 us. More deadlines would follow the
  // first, so closing the event must also stop its timer.
  ASSERT_EQ(Bs->SetTimer(Once, TimerPeriodic, 10), EFI_SUCCESS);
  Bs->Stall(10);
  EXPECT_EQ(Bs->CheckEvent(Once), EFI_INVALID_PARAMETER);
}

// hlt's wait: up to the next timer deadline, at most one 10 ms tick, and the due timer is signalled.
TEST_F(HostEventsTest, WaitForTimerTickStopsAtTheNextDeadlineOrOneTick) {
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  // 30,000 units of 100 ns are 3 ms, which is shorter than one 10 ms tick, so the deadline ends
  // the wait.
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 30000), EFI_SUCCESS);  // 3 ms
  uint64_t Before = NowNs();
  WaitForTimerTick();
  EXPECT_EQ(NowNs() - Before, 3000000u);
  EXPECT_EQ(Bs->CheckEvent(Timer), EFI_SUCCESS);
  Before = NowNs();
  WaitForTimerTick();  // nothing due
  EXPECT_EQ(NowNs() - Before, 10000000u);
  // The timer was relative and so fired once. The earlier CheckEvent used up that signal and the
  // tick added no other.
  EXPECT_EQ(Bs->CheckEvent(Timer), EFI_NOT_READY);
  Bs->CloseEvent(Timer);
}

TEST_F(HostEventsTest, PollHooksRunAtServiceEntryButNotNestedOrAtHighLevel) {
  int Calls = 0;
  // The hook holds a reference to the local Calls, so it must be removed before the test returns.
  size_t Id = AddPollHook([&Calls, this] {
    ++Calls;
    VOID *Block = nullptr;  // a service call inside a hook does not poll again
    Bs->AllocatePool(EfiBootServicesData, 4, &Block);
    Bs->FreePool(Block);
  });
  VOID *Block = nullptr;
  Bs->AllocatePool(EfiBootServicesData, 4, &Block);
  // The outer AllocatePool polls once. The two service calls inside the hook would push the count
  // higher if they polled as well.
  EXPECT_EQ(Calls, 1);
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  Bs->FreePool(Block);
  EXPECT_EQ(Calls, 1);
  Bs->RestoreTPL(Old);
  RemovePollHook(Id);
  PollNow();
  // Also covers RestoreTPL and the removal: neither leaving the high level nor PollNow without the
  // hook added a call.
  EXPECT_EQ(Calls, 1);
}

TEST_F(HostEventsTest, WatchdogExpiryResetsThroughTheHandlerWithANote) {
  ASSERT_EQ(Bs->SetWatchdogTimer(5, 0x10000, 0, nullptr), EFI_SUCCESS);
  // 4 s of a 5 s timeout, so the watchdog is still armed and has not expired when it is disarmed
  // below.
  Bs->Stall(4 * 1000000);
  EXPECT_TRUE(Resets.empty());
  ASSERT_EQ(Bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);  // disarmed
  // 14 s have passed since arming, far beyond the 5 s limit, so a disarm without effect would show
  // as a reset.
  Bs->Stall(10 * 1000000);
  EXPECT_TRUE(Resets.empty());

  CHAR16 Text[] = u"boot";
  // The size is in bytes and includes the terminator: five CHAR16 make 10.
  ASSERT_EQ(Bs->SetWatchdogTimer(2, 0x10001, sizeof(Text), Text), EFI_SUCCESS);
  Bs->Stall(3 * 1000000);
  ASSERT_EQ(Resets.size(), 1U);
  EXPECT_EQ(Resets[0], EfiResetCold);
  EXPECT_TRUE(LastReset().ByWatchdog);
  EXPECT_EQ(LastReset().Status, EFI_TIMEOUT);
  EXPECT_NE(DebugLogText().find("watchdog timer expired after 2 s"), std::string::npos);
  EXPECT_NE(DebugLogText().find("\"boot\""), std::string::npos);
  Bs->Stall(3 * 1000000);
  EXPECT_EQ(Resets.size(), 1U);  // fires once
  // A non-zero data size with a null pointer is refused.
  EXPECT_EQ(Bs->SetWatchdogTimer(1, 0x10000, 4, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostEventsTest, ResetSystemRecordsTheTypeAndMonotonicCountsIncrease) {
  // The fixture's handler records the reset and returns, so the test goes on after a call that
  // would not come back on a real machine.
  Rt->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  ASSERT_EQ(Resets, std::vector<EFI_RESET_TYPE>{EfiResetShutdown});
  EXPECT_FALSE(LastReset().ByWatchdog);

  UINT64 First = 0, Second = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_EQ(Second, First + 1);
  UINT32 High = 0;
  ASSERT_EQ(Rt->GetNextHighMonotonicCount(&High), EFI_SUCCESS);
  // The high count is the upper 32 bits of the 64-bit counter. Raising it by one puts the next
  // full count above First whatever the lower half holds.
  EXPECT_EQ(High, static_cast<UINT32>(First >> 32) + 1);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_GT(Second, First);
  EXPECT_EQ(Bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kapuhost::testing

namespace kapuhost::testing {
namespace {

// Runs the same services with the virtual clock off, so time really passes and the checks have to
// be bounds instead of exact values.
class HostClockTest : public ServicesTest {
 protected:
  ServicesOptions Options() override {
    // Starts from the fixture's own options, so the clock is the one difference from the other
    // tests.
    ServicesOptions Result = ServicesTest::Options();
    Result.VirtualClock = false;
    return Result;
  }
};

TEST_F(HostClockTest, StallAndTimersFollowTheHostClock) {
  uint64_t Start = NowNs();
  ASSERT_EQ(Bs->Stall(3000), EFI_SUCCESS);
  EXPECT_GE(NowNs() - Start, 3000000U);
  AdvanceVirtualClock(1000000000);  // no effect on the host clock
  // Had the 1 s advance been applied, the elapsed time would be at least 1 s.
  EXPECT_LT(NowNs() - Start, 1000000000U);

  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 50000), EFI_SUCCESS);  // 5 ms
  Start = NowNs();
  UINTN Index = 1;
  ASSERT_EQ(Bs->WaitForEvent(1, &Timer, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0U);
  // The timer is set to 5 ms but 4 ms is accepted, which leaves 1 ms of slack on the host clock.
  EXPECT_GE(NowNs() - Start, 4000000U);
}

EFI_GUID gFirst = TestGuid(50);
EFI_GUID gSecond = TestGuid(51);
// Filled in by RegisterProtocolNotify and read by the notification to find the handle that
// triggered it.
VOID *mRegistration = nullptr;
bool mSawBoth = false;

// Runs when the first protocol appears: by then the whole set must be installed.
VOID EFIAPI CheckBothInstalled(EFI_EVENT, VOID *Context) {
  auto *Bs = static_cast<EFI_BOOT_SERVICES *>(Context);
  EFI_HANDLE Handle = nullptr;
  // On input this is the buffer size, with room for one handle.
  UINTN Size = sizeof(Handle);
  if (Bs->LocateHandle(ByRegisterNotify, nullptr, mRegistration, &Size, &Handle) == EFI_SUCCESS) {
    VOID *Interface = nullptr;
    // Becomes true only if the new handle already carries the second protocol when the
    // notification for the first one runs.
    mSawBoth = Bs->HandleProtocol(Handle, &gSecond, &Interface) == EFI_SUCCESS;
  }
}

using HostNotifyTest = ServicesTest;

TEST_F(HostNotifyTest, ProtocolNotificationsRunAfterTheWholeMultipleInstall) {
  mSawBoth = false;
  EFI_EVENT Event = nullptr;
  // The level is above TPL_APPLICATION, so the notification can run before the install call
  // returns. The check after it therefore needs no further dispatch.
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CheckBothInstalled, Bs, &Event), EFI_SUCCESS);
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gFirst, Event, &mRegistration), EFI_SUCCESS);
  int First = 1, Second = 2;
  EFI_HANDLE Handle = nullptr;
  // The trailing nullptr ends the list of GUID and interface pairs.
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gFirst, &First, &gSecond, &Second, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(mSawBoth);
}

}  // namespace
}  // namespace kapuhost::testing
