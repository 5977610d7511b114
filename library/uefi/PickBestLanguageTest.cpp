#include <gtest/gtest.h>

#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;

// Up to three requests; the first NULL ends the list. "(null)" stands for no result.
std::string Pick(const char *Supported, bool Iso639, const char *First = nullptr, const char *Second = nullptr,
                 const char *Third = nullptr) {
  CHAR8 *Best = PickBestLanguage(Supported, Iso639 ? TRUE : FALSE, First, Second, Third, nullptr);
  if (Best == nullptr) {
    return "(null)";
  }
  std::string Result = Best;
  PoolFree(Best);
  return Result;
}

TEST(PickBestLanguage, Rfc4646Lists) {
  struct Case {
    const char *Supported;
    const char *Requests[3];
    const char *Expected;
  } Cases[] = {
      {"en-US;fr-FR", {"en-GB"}, "en-US"},        // shortened to "en", a prefix of en-US
      {"en-US;fr-FR", {"de", "fr"}, "fr-FR"},     // next request after a miss
      {"en-US;fr-FR", {"", ""}, "(null)"},        // empty requests are skipped
      {"en-US;fr-FR", {}, "(null)"},              // no requests at all
      {"en-US;fr-FR", {"fr", "en-US"}, "fr-FR"},  // argument order wins over exactness
      {"en-US;fr-FR", {"fr-FR;en-US"}, "fr-FR"},  // a request runs to its first ';'
      {"en;zh-Hant", {"zh-Hant-TW"}, "zh-Hant"},  // shortened once per '-'
      {"en", {"en-US"}, "en"},
      {"e;en-US", {"en"}, "en-US"},    // entries shorter than the request never match
      {";;de-DE;;", {"de"}, "de-DE"},  // empty entries are stepped over
      {"", {"en"}, "(null)"},
      {"en-US;fr-FR", {"x-US"}, "(null)"},  // nothing left after the last '-'
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(std::string(One.Supported) + " / " + (One.Requests[0] ? One.Requests[0] : "(none)"));
    EXPECT_EQ(Pick(One.Supported, false, One.Requests[0], One.Requests[1], One.Requests[2]), One.Expected);
  }
  EXPECT_TRUE(AssertDescriptions().empty());
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PickBestLanguage, Iso639Runs) {
  struct Case {
    const char *Supported;
    const char *Requests[3];
    const char *Expected;
  } Cases[] = {
      {"engfraspa", {"fra"}, "fra"},
      {"engfraspa", {"francais"}, "fra"},  // only three characters are compared
      {"engfraspa", {"sp"}, "spa"},        // a shorter request is a prefix
      {"engfraspa", {"deu", "spa"}, "spa"},
      {"engfraspa", {"en-US"}, "(null)"},  // no shortening in this mode
      {"engfr", {"fr"}, "fr"},             // a short final code is read only up to the end
      {"engfr", {"fra"}, "(null)"},
      {"en;fra", {"fra"}, "fra"},  // ';' is no separator here: "en;" is a code
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(std::string(One.Supported) + " / " + One.Requests[0]);
    EXPECT_EQ(Pick(One.Supported, true, One.Requests[0], One.Requests[1], One.Requests[2]), One.Expected);
  }
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PickBestLanguage, FailuresGiveNull) {
  EXPECT_EQ(Pick(nullptr, false, "en"), "(null)");
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"SupportedLanguages != ((void *) 0)"});
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(Pick("en-US", false, "en", "en-US"), "(null)");
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

}  // namespace
