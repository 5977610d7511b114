# Helpers of the end-to-end shell runs under kapu-host, sourced by each case script.
# Before sourcing set host, images, work and case; the case runs in $dir with FS0 = $dir/fs0.
# A missing image (Shell.efi, or one that copy_images names) ends the case as
# cmake/image-lookup.sh says: skipped on its own, failed under ./kapu test.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../cmake/image-lookup.sh"

dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir/fs0"
log=$dir/log screen=$dir/screen keys=$dir/keys out=$dir/out err=$dir/err

find_image shell "$images" Shell.efi

rows() { sed 's/ *$//' "$screen"; }
fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
  echo "--- screen"; sed 's/ *$//' "$screen" 2>/dev/null
  exit 1
}
# run STATUS KEYS ARGS...: runs the shell with FS0 = an empty folder, expecting kapu-host's exit STATUS.
# A run that types "exit" must end by itself: the time limit (status 124) is a failure. The
# array host_options, when a case sets it, adds kapu-host options (disks, drivers, screen size);
# run_seconds, when set, replaces the time limit of 5 seconds.
run() {
  local expected=$1 script=$2
  shift 2
  printf '%s' "$script" >"$keys"
  "$host" --virtual-clock --fs "$dir/fs0" ${host_options[@]+"${host_options[@]}"} --keys "$keys" --log "$log" \
    --screen "$screen" --timeout "${run_seconds:-5}" "$shell" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -ne 124 ] || fail "the run did not end by itself (time limit reached)"
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# has_match REGEX: some row matches the extended regular expression.
has_match() { rows | grep -qE -- "$1" || fail "screen lacks a row matching '$1'"; }
# number_of TEXT: the handle number of the first "NN: ..." row that holds TEXT.
number_of() { rows | grep -F -- "$1" | grep -m1 -oE '^[0-9A-F]+' ; }
# fs0_text NAME: the UTF-16 file NAME of FS0 (a redirected output) as UTF-8 rows, trailing blanks cut.
fs0_text() { iconv -f UTF-16 -t UTF-8 "$dir/fs0/$1" | tr -d '\r' | sed 's/ *$//'; }
has_row() { rows | grep -qxF -- "$1" || fail "screen lacks the row '$1'"; }
lacks_text() { ! rows | grep -qF -- "$1" || fail "screen shows '$1'"; }
# row_after ROW NEXT: the row right after the row ROW (the first one, both exact) is NEXT.
row_after() {
  local next
  next=$(rows | grep -A1 -m1 -xF -- "$1" | sed -n 2p)
  rows | grep -qxF -- "$1" || fail "screen lacks the row '$1'"
  [ "$next" = "$2" ] || fail "after '$1' comes '$next', expected '$2'"
}
# copy_images NAME...: copies these images (deliverables or test images) into FS0.
copy_images() {
  local name path
  for name in "$@"; do
    find_image path "$images" "$name"
    cp "$path" "$dir/fs0/"
  done
}
# rows_in_order A B C: rows matching these (fixed) texts appear in this order.
rows_in_order() {
  local text
  text=$(rows)
  for line in "$@"; do
    case $text in *"$line"*) text=${text#*"$line"} ;; *) fail "screen lacks '$line' (in order)" ;; esac
  done
}

