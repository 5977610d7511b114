@echo -off
if -1 lt 2 then
  echo yes: minus one lt 2
endif
if -1 ult 2 then
  echo no: minus one ult 2
endif
if 0x10 eq 16 then
  echo yes: 0x10 eq 16
endif
if /s 0x10 eq 16 then
  echo no: s 0x10 eq 16
endif
if 10 gt 9 then
  echo yes: 10 gt 9
endif
if /s 10 gt 9 then
  echo no: s 10 gt 9
endif
if 1f == 0x1f then
  echo no: bare hexadecimal
endif
if 7 ge 7 then
  echo yes: 7 ge 7
endif
#> yes: minus one lt 2
#> yes: 0x10 eq 16
#> yes: 10 gt 9
#> yes: 7 ge 7
