// The assertion check of the in-process harness (see HostTesting.h).
#include <gtest/gtest.h>

#include "library/testing/TestSupport.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::testing {

void ExpectNoAssertions() {
  for (const testsupport::AssertReport &Report : testsupport::AssertReports()) {
    ADD_FAILURE() << "assertion at " << Report.File << ":" << Report.Line << ": " << Report.Description;
  }
}

}  // namespace kapuhost::testing
