# Sourced by the end-to-end scripts: where the firmware build's images are, and what a missing one
# means. The deliverables lie in the images folder, the images made only for tests in its tests/
# folder. A missing image (or a missing program the run needs) skips the test with exit status 77,
# except under `./kapu test`, which sets KAPU_REQUIRE_IMAGES=1: there it fails the test (status 1),
# so a run without its images cannot pass.

# missing WHAT [REMEDY]: ends the test because WHAT is missing.
missing() {
  local remedy=${2:-./kapu build makes it}
  if [ "${KAPU_REQUIRE_IMAGES:-0}" = 1 ]; then
    echo "FAIL: missing $1 ($remedy)" >&2
    exit 1
  fi
  echo "SKIP: missing $1 ($remedy)" >&2
  exit 77
}

# need_file PATH: PATH is a file, or the test ends as missing says.
need_file() {
  [ -f "$1" ] || missing "$1"
}

# find_image VARIABLE IMAGES NAME: sets VARIABLE to the path of the image NAME, a deliverable in the
# images folder IMAGES or a test image in IMAGES/tests, or ends the test as missing says.
find_image() {
  local image_lookup_candidate  # a name no caller uses: printf -v sets the caller's VARIABLE
  for image_lookup_candidate in "$2/$3" "$2/tests/$3"; do
    if [ -f "$image_lookup_candidate" ]; then
      printf -v "$1" '%s' "$image_lookup_candidate"
      return 0
    fi
  done
  missing "image $3 (neither $2/$3 nor $2/tests/$3)"
}
