// Fresh folders for tests, one way for all of them.
#include <cstdlib>
#include <vector>

#include "library/testing/TestSupport.h"

namespace testsupport {

std::filesystem::path MakeTempFolder(std::string_view Tag) {
  const char *Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base != nullptr && *Base != 0 ? Base : "/tmp") + "/kapu-";
  Template += Tag;
  Template += "-XXXXXX";
  std::vector<char> Name(Template.begin(), Template.end());
  Name.push_back(0);
  return mkdtemp(Name.data()) != nullptr ? std::filesystem::path(Name.data()) : std::filesystem::path();
}

}  // namespace testsupport
