// Where the host tests find the firmware build's images (KAPU_IMAGES_DIR, from the build).
#include <cstdlib>
#include <cstring>

#include "library/testing/TestSupport.h"

#ifndef KAPU_IMAGES_DIR
#error "KAPU_IMAGES_DIR names the firmware build's images folder"
#endif

namespace testsupport {

// The images folder is tried before tests/, so a deliverable wins over a test image of the same
// name. A directory with that name does not count.
std::filesystem::path FindImage(const std::string &Name) {
  const std::filesystem::path Folder = KAPU_IMAGES_DIR;
  for (const std::filesystem::path &Path : {Folder / Name, Folder / "tests" / Name}) {
    if (std::filesystem::is_regular_file(Path)) return Path;
  }
  return {};
}

// Only the exact value "1" counts; unset, empty or "true" all mean not required.
bool ImagesRequired() {
  const char *Required = std::getenv("KAPU_REQUIRE_IMAGES");
  return Required != nullptr && std::strcmp(Required, "1") == 0;
}

// Lists the same two places as FindImage, so a change to the search must be made in both.
std::string MissingImage(const std::string &Name) {
  const std::filesystem::path Folder = KAPU_IMAGES_DIR;
  return "missing image " + Name + " (neither " + (Folder / Name).string() + " nor " +
         (Folder / "tests" / Name).string() + "; ./kapu build makes it)";
}

}  // namespace testsupport
