#!/usr/bin/env bash
# End-to-end runs of Shell.efi under kapu-host: launching applications found along the search
# path, the line editor at the prompt, help, aliases, Execute in place, and shell variables kept
# in kapu-host's variable store across two runs.
# Usage: ShellScenariosEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3/scenarios case=$4
. "$(dirname "$0")/ShellEndToEndLib.sh"

probe='fs0:\ShellProtocolProbe.efi'

# More kapu-host options for the following runs (e.g. a second file system or a variable store):
# they go right before the shell image on kapu-host's command line.
host_options=()
real_host=$host
host_with_options() {
  local arguments=() argument
  for argument in "$@"; do
    [ "$argument" = "$shell" ] && arguments+=("${host_options[@]}")
    arguments+=("$argument")
  done
  "$real_host" "${arguments[@]}"
}
host=host_with_options

# run_to_time_limit SECONDS KEYS ARGS...: for a screen that shows only while the shell waits for
# the next key (the scroll-back view): every key is read, then the run ends at the time limit.
run_to_time_limit() {
  local limit=$1 script=$2
  shift 2
  printf '%s' "$script" >"$keys"
  "$host" --virtual-clock --fs "$dir/fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout "$limit" \
    "$shell" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq 124 ] || fail "exit status $status, expected the time limit (124)"
  tr -d '\0' <"$log" | grep -q "key script finished" || fail "the shell did not read every key"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}

# last_row TEXT: the lowest non-empty row of the screen is TEXT.
last_row() {
  local last
  last=$(rows | grep -v '^$' | tail -n1)
  [ "$last" = "$1" ] || fail "the last row is '$last', expected '$1'"
}

case $case in
  load-options)
    # The image's load options are the command line as the runner saw it: trimmed, inner
    # blanks and quotes kept, the size counting the terminator.
    copy_images ShellArgsProbe.efi
    line='fs0:\ShellArgsProbe.efi  -loadoptions one "two words"'
    run 0 "{ESC}  $line   {ENTER}exit{ENTER}" -nomap
    row_after "Argv[3]=two words" "LoadOptions=$line"
    row_after "LoadOptions=$line" "LoadOptionsSize=$(((${#line} + 1) * 2))"
    ;;
  search-path)
    # A bare name is looked up in the current directory first, then along "path" (which holds
    # FS0:\efi\tools\, FS0:\efi\boot\ and FS0:\ before the entries of FS1). The found name, with
    # the extension the search added, is the image's Argv[0]; its exit status is lasterror.
    copy_images ShellArgsProbe.efi
    mkdir -p "$dir/fs0/efi/tools" "$dir/fs1"
    mv "$dir/fs0/ShellArgsProbe.efi" "$dir/fs0/hello.efi"
    cp "$dir/fs0/hello.efi" "$dir/fs1/hello.efi"
    cp "$dir/fs0/hello.efi" "$dir/fs0/efi/tools/tool.efi"
    host_options=(--fs "$dir/fs1")
    run 0 '{ESC}hello one 5{ENTER}echo %lasterror%{ENTER}fs1:{ENTER}hello two{ENTER}tool three{ENTER}exit{ENTER}' -nomap
    row_after "Shell> hello one 5" "Argc=3"
    row_after "Argc=3" 'Argv[0]=FS0:\hello.EFI'
    row_after "Shell> echo %lasterror%" "0x5"
    row_after 'FS1:\> hello two' "Argc=2"
    row_after "Argc=2" 'Argv[0]=FS1:\hello.EFI'
    row_after 'FS1:\> tool three' "Argc=2"
    rows_in_order 'FS1:\> tool three' 'Argv[0]=FS0:\efi\tools\tool.EFI' "Argv[1]=three"
    ;;
  script-before-image)
    # With hello.nsh beside hello.efi the script wins (".NSH" is tried before ".EFI"), along
    # "path" and in the current directory; the image still runs under its full name.
    copy_images ShellArgsProbe.efi
    mv "$dir/fs0/ShellArgsProbe.efi" "$dir/fs0/hello.efi"
    printf 'echo from hello.nsh %%1\r\n' >"$dir/fs0/hello.nsh"
    run 0 '{ESC}hello one{ENTER}hello.efi two{ENTER}fs0:{ENTER}hello three{ENTER}exit{ENTER}' -nomap
    rows_in_order "Shell> hello one" "from hello.nsh one" "Shell> hello.efi two" "Argc=2" 'Argv[0]=FS0:\hello.efi' \
      "Argv[1]=two" 'FS0:\> hello three' "from hello.nsh three" 'FS0:\> exit'
    [ "$(rows | grep -c '^Argc=')" -eq 1 ] || fail "hello.efi ran instead of hello.nsh"
    ;;
  history)
    # Up recalls the newest line first, Down goes forward again; Down on a fresh line gives the
    # oldest. F7 lists the history numbered "%2d. " and leaves an empty line.
    run 0 '{ESC}ls{ENTER}cd fs0:\efi{ENTER}echo x{ENTER}{UP}{UP}{DOWN}{ENTER}{UP}{UP}{UP}{ENTER}{DOWN}{ENTER}{F7}exit{ENTER}' -nomap
    rows_in_order "Shell> ls" 'Shell> cd fs0:\efi' "Shell> echo x" "x" \
      "Shell> echo x" "x" 'Shell> cd fs0:\efi' "Shell> ls" \
      "Shell>" " 1. ls" ' 2. cd fs0:\efi' " 3. echo x" " 4. echo x" ' 5. cd fs0:\efi' " 6. ls" "Shell> exit"
    row_after " 6. ls" "Shell> exit"
    ;;
  history-pause)
    # A history longer than the screen: the list stops before the entry that would fill the
    # 25th row with "Press ENTER to continue:", goes on after Enter, then the prompt returns.
    keys_text='{ESC}'
    for number in $(seq 1 30); do keys_text="${keys_text}echo h$number{ENTER}"; done
    run 0 "${keys_text}{F7}{ENTER}exit{ENTER}" -nomap
    row_after "24. echo h24" "Press ENTER to continue:"
    row_after "Press ENTER to continue:" "25. echo h25"
    row_after "30. echo h30" "Shell> exit"
    [ "$(rows | grep -c 'Press ENTER to continue:')" -eq 1 ] || fail "the list paused more than once"
    ;;
  completion)
    # Tab after "cd" cycles through the matching directories only (in name order, then the
    # first again); a name with a blank goes in double quotes. After another command files are
    # offered too. A word without a map name is completed in the current directory.
    mkdir -p "$dir/fs0/efi" "$dir/fs0/eight x" "$dir/fs0/empty"
    echo text >"$dir/fs0/echo.txt"
    echo text >"$dir/fs0/efi.txt"
    run 0 '{ESC}cd fs0:\e{TAB}{ENTER}cd fs0:\e{TAB}{TAB}{ENTER}cd fs0:\e{TAB}{TAB}{TAB}{ENTER}cd fs0:\e{TAB}{TAB}{TAB}{TAB}{ENTER}type fs0:\e{TAB}{ENTER}type fs0:\ef{TAB}{TAB}{ENTER}fs0:{ENTER}CD e{TAB}{TAB}{ENTER}exit{ENTER}' -nomap
    rows_in_order 'Shell> cd fs0:\efi' 'Shell> cd fs0:\"eight x"' 'Shell> cd fs0:\empty' 'Shell> cd fs0:\efi' \
      'Shell> type fs0:\echo.txt' 'Shell> type fs0:\efi.txt' 'FS0:\> CD "eight x"' 'FS0:\eight x\> exit'
    ;;
  editing-keys)
    # Esc empties the line; Home and End move the cursor; Insert switches to overwriting and
    # back; the redrawn prompt row shows the edited line.
    run 0 '{ESC}garbage{ESC}echo world{HOME}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{INS}W{INS}{END}!{ENTER}cho hi{HOME}e{ENTER}exit{ENTER}' -nomap
    row_after "Shell> echo World!" "World!"
    row_after "Shell> echo hi" "hi"
    lacks_text "garbage"
    ;;
  full-line)
    # The prompt line holds (24 rows x 80 columns - the prompt's 7) - 1 = 1912 characters: at
    # the end of a full line a character is ignored in overwrite mode ("Q") and in insert mode
    # ("R"); inside it overwriting still works ("W" over "z").
    blanks=$(printf '%1904s' '')
    run 0 "{ESC}echo x${blanks}yz{INS}Q{LEFT}W{INS}{END}R{ENTER}exit{ENTER}" -nomap
    row_after "x yW" "Shell> exit"
    ;;
  scroll-back)
    # PageUp shows the previous half screen (12 rows) of the saved output, PageDown the next
    # one; the view stays while the shell waits for a key.
    keys_text='{ESC}'
    for number in $(seq 1 40); do keys_text="${keys_text}echo line$number{ENTER}"; done
    run_to_time_limit 3 "${keys_text}{PGUP}{PGUP}{PGDN}" -nomap
    last_row "Shell> echo line35"
    rows | head -n1 | grep -qxF "Shell> echo line23" || fail "the view does not start at 'Shell> echo line23'"
    # Any other key returns to the live screen and is then typed as usual.
    run 0 "${keys_text}{PGUP}{PGUP}exit{ENTER}" -nomap
    row_after "line40" "Shell> exit"
    ;;
  help)
    # "-?" turns a line into "help ...": echo's and ls's manuals come from their help strings;
    # bcfg's comes from its own package; ping is registered but its help texts are not part of
    # this build, so help has none for it. A manual file along the path serves a command without
    # a help string: its default sections, one named section, or a list of them (whole names:
    # XNAME does not select NAME).
    printf '%s\r\n' '.TH mytool 0 "Does my things"' '.SH NAME' 'mytool - does my things.' '.SH SYNOPSIS' \
      'MYTOOL [-x]' '.SH OPTIONS' '  -x  - the x option' '# a comment' '.SH DESCRIPTION' 'Longer text.' \
      '.SH EXAMPLES' 'mytool -x' '.SH RETURNVALUES' '0 on success' >"$dir/fs0/mytool.man"
    run 0 '{ESC}ls -?{ENTER}exit{ENTER}' -nomap -noversion
    rows_in_order "Shell> ls -?" "Lists the contents of a directory or file information." "LS [-r] [-a[attrib]][-sfo][file]" \
      "  -r       - Also lists every subdirectory below, with the same name or" "Shell> exit"
    run 0 '{ESC}bcfg -?{ENTER}exit{ENTER}' -nomap -noversion
    rows_in_order "  dump    - Lists the options in their order; -v adds their optional data." "  bcfg boot rm 1" "Shell> exit"
    run 0 '{ESC}echo -?{ENTER}ping -?{ENTER}mytool -?{ENTER}exit{ENTER}' -nomap -noversion
    rows_in_order "Shell> echo -?" "ECHO [-on|-off]" "ECHO [message]" "  -on         - Displays the script commands as they are read." \
      "Shell> ping -?" "No help could be found for command 'ping'." \
      "Shell> mytool -?" "mytool - does my things." "MYTOOL [-x]" "  -x  - the x option" "Longer text." "mytool -x" "Shell> exit"
    run 0 '{ESC}help mytool{ENTER}help mytool -section NAME{ENTER}echo %lasterror%{ENTER}help mytool -section OPTIONS,EXAMPLES{ENTER}help mytool -section XNAME{ENTER}help unknownthing{ENTER}echo %lasterror%{ENTER}exit{ENTER}' -nomap -noversion
    rows_in_order "Shell> help mytool" "mytool - does my things." "MYTOOL [-x]" "  -x  - the x option" "Longer text." "mytool -x" \
      "Shell> help mytool -section NAME" "mytool - does my things." "Shell> echo %lasterror%" "0x0" \
      "Shell> help mytool -section OPTIONS,EXAMPLES" "  -x  - the x option" "mytool -x" \
      "Shell> help mytool -section XNAME" "No help could be found for command 'mytool'." \
      "Shell> help unknownthing" "No help could be found for command 'unknownthing'." "Shell> echo %lasterror%" "0xE"
    row_after "mytool -x" "Shell> help mytool -section NAME"
    lacks_text "0 on success"
    lacks_text "a comment"
    # A manual file may hold one page after another: the page titled with the whole name is
    # found, also after an earlier page whose title is only the start of that name.
    printf '%s\r\n' '.TH other 0 "Other"' '.SH NAME' 'other - from the first page.' '.TH tool 0 "Tool"' '.SH NAME' \
      'tool - from the second page.' '.TH tools 0 "Tools"' '.SH NAME' 'tools - from the last page.' >"$dir/fs0/tools.man"
    run 0 '{ESC}help tools{ENTER}tools -?{ENTER}exit{ENTER}' -nomap -noversion
    row_after "Shell> help tools" "tools - from the last page."
    row_after "Shell> tools -?" "tools - from the last page."
    ;;
  help-pages-fit)
    # On the 80-column console every row of a help page is one line of its source: no line
    # breaks in the middle of a word and goes on in the next row.
    pages=$(dirname "$0")/../commands/script-files-config-network
    for page in level3/help/cls level3/help/ver level3/help/echo level3/help/help level3/help/pause \
      level1/help/stall level1/help/exit; do
      name=${page##*/}
      run 0 "{ESC}cls{ENTER}help $name{ENTER}exit{ENTER}" -nomap -noversion
      expected=$(grep -v '^\.\(TH\|SH\) ' "$pages/$page.man" | sed 's/ *$//')
      shown=$(rows | sed -n "/^Shell> help $name\$/,/^Shell> exit\$/p" | sed '1d;$d')
      [ "$shown" = "$expected" ] || fail "help $name does not show its page line by line: $(diff <(echo "$expected") <(echo "$shown"))"
    done
    ;;
  aliases)
    # The built-in aliases reach their commands (each answers under its own name; there is no
    # current directory yet); alias names are lower-cased; an alias of an alias is expanded once
    # only; a built-in alias cannot be redefined.
    copy_images ShellProtocolProbe.efi
    run 0 "{ESC}dir{ENTER}DIR{ENTER}cd..{ENTER}md x{ENTER}$probe setalias echo Say setalias say Twice setalias ls dir{ENTER}SAY hello{ENTER}say hi{ENTER}twice x{ENTER}exit{ENTER}" -nomap
    row_after "Shell> dir" "ls: Current directory not specified."
    row_after "Shell> DIR" "ls: Current directory not specified."
    row_after "Shell> cd.." "cd: Current directory not specified."
    row_after "Shell> md x" "Directory 'x' unable to create."
    rows_in_order "SetAlias Say: Success" "SetAlias Twice: Success" "SetAlias dir: Access Denied"
    row_after "Shell> SAY hello" "hello"
    row_after "Shell> say hi" "hi"
    row_after "Shell> twice x" "'say' is not recognized as an internal or external command, operable program, or"
    ;;
  execute-in-place)
    # Started with -nonest, Execute runs the line in this shell: its output appears, and the
    # command's status comes back to the caller. Without -nonest a line that begins with an
    # option is refused: it would be read as the nested shell's own option. "nonesting" may be
    # set by others only in a shell started with -nonest.
    copy_images ShellProtocolProbe.efi
    run 0 "{ESC}$probe execute echo nested{ENTER}$probe execute stall abc{ENTER}$probe setenv nonesting False v{ENTER}exit{ENTER}" -nomap -nonest
    row_after "Shell> $probe setenv nonesting False v" "SetEnv nonesting: Success"
    row_after "Shell> $probe execute echo nested" "nested"
    row_after "nested" "Execute: Success (command status Success)"
    row_after "Shell> $probe execute stall abc" "stall: Invalid argument - 'abc'"
    row_after "stall: Invalid argument - 'abc'" "Execute: Success (command status Invalid Parameter)"
    run 0 "{ESC}$probe setenv nonesting False v execute -nomap x{ENTER}exit{ENTER}" -nomap
    row_after "Shell> $probe setenv nonesting False v execute -nomap x" "SetEnv nonesting: Invalid Parameter"
    row_after "SetEnv nonesting: Invalid Parameter" "Execute: Invalid Parameter (command status Not started)"
    has_row "UEFI Interactive Shell v2.2"
    ;;
  nested-execute)
    # Without -nonest, Execute starts a new shell image ("Shell.efi -exit echo nested") from where
    # this shell was loaded: it clears the screen, shows its banner and runs map (it gets neither
    # -noversion nor -nomap), runs no startup.nsh (a start file was given), prints "nested" and
    # ends; this shell's console, parameters and current directory are back afterwards.
    copy_images ShellProtocolProbe.efi Shell.efi
    mkdir -p "$dir/fs0/efi/boot"
    mv "$dir/fs0/Shell.efi" "$dir/fs0/efi/boot/Shell.efi"
    shell=$dir/fs0/efi/boot/Shell.efi
    run 0 "{ESC}fs0:{ENTER}$probe execute echo nested{ENTER}echo back{ENTER}exit{ENTER}" -nomap
    rows | head -n1 | grep -qxF "UEFI Interactive Shell v2.2" || fail "the nested shell did not start on a cleared screen"
    rows_in_order "UEFI Interactive Shell v2.2" "BRAVA" "UEFI v" "Mapping table" "nested" "Execute: Success (command status Success)" \
      'FS0:\> echo back' "back" 'FS0:\> exit'
    row_after "nested" "Execute: Success (command status Success)"
    lacks_text "Press ESC"
    lacks_text "Shell>"
    ;;
  child-shell)
    # A shell started from the prompt is not the root: it serves its own shell protocol on the
    # handles that had one and keeps the parent's current directory. Its exit puts the parent's
    # protocol back and leaves "cwd" alone.
    copy_images ShellProtocolProbe.efi Shell.efi
    mkdir -p "$dir/fs0/efi/boot"
    mv "$dir/fs0/Shell.efi" "$dir/fs0/efi/boot/Shell.efi"
    shell=$dir/fs0/efi/boot/Shell.efi
    run 0 "{ESC}fs0:{ENTER}fs0:\\efi\\boot\\Shell.efi -nostartup -nomap{ENTER}$probe root{ENTER}echo child{ENTER}exit{ENTER}$probe root{ENTER}echo parent %cwd%{ENTER}exit{ENTER}" -nomap
    rows_in_order "UEFI Interactive Shell v2.2" "FS0:\> $probe root" "IsRootShell: FALSE" 'FS0:\> echo child' "child" 'FS0:\> exit' \
      "FS0:\> $probe root" "IsRootShell: TRUE" 'FS0:\> echo parent %cwd%' "parent FS0:" 'FS0:\> exit'
    lacks_text "Press ESC"
    ;;
  variables-persist)
    # SetEnv of a non-volatile variable stores it under the shell-variable GUID with attributes
    # 3 and the value without terminator; the next start of the shell on the same store loads
    # it. "lasterror" is refused; "Cwd" is not one of the refused names (they are compared
    # exactly), so it becomes a variable of its own and the current directory stays.
    copy_images ShellProtocolProbe.efi
    store=$dir/variables
    host_options=(--vars "$store")
    run 0 "{ESC}fs0:{ENTER}$probe setenv greeting hi nv setenv lasterror x v setenv Cwd elsewhere v getvar greeting getvar Cwd{ENTER}echo %greeting% %Cwd% %cwd%{ENTER}exit{ENTER}" -nomap
    rows_in_order "SetEnv greeting: Success" "SetEnv lasterror: Invalid Parameter" "SetEnv Cwd: Success" \
      "Variable greeting: attributes 3, 4 bytes" "Variable Cwd: attributes 2, 18 bytes"
    row_after 'FS0:\> echo %greeting% %Cwd% %cwd%' 'hi elsewhere FS0:'
    [ -f "$store" ] || fail "kapu-host wrote no variable store"
    # The store file (little-endian): a 48-byte header, then per variable the name size, data
    # size, attributes, a reserved word, the vendor GUID, the UCS-2 name and the data.
    stored=$(od -An -tx1 -v "$store" | tr -d ' \n')
    # name size 18, data size 4, attributes 3, any reserved word, the GUID, "greeting", "hi".
    record='120000000400000003000000[0-9a-f]{8}5aef8d1556f69c41b0277a3192c079d2'
    record+='670072006500650074006900''6e0067000000''68006900'
    grep -qE "$record" <<<"$stored" || fail "the store does not hold greeting as expected"
    ! grep -q '4300770064000000' <<<"$stored" || fail "the volatile variable Cwd was stored"
    run 0 "{ESC}echo %greeting%{ENTER}$probe getenv greeting getenv Cwd{ENTER}exit{ENTER}" -nomap
    row_after "Shell> echo %greeting%" "hi"
    rows_in_order "GetEnv greeting: 'hi' attributes 3" "GetEnv Cwd: none"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
