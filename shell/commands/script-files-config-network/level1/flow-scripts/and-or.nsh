@echo -off
if 1 == 2 and x == x or 1 == 1 then
  echo no: the rest after a false and
endif
if 1 == 1 or junk then
  echo yes: the rest after a true or
endif
if 1 == 2 or 2 == 2 then
  echo yes: false or true
endif
if 1 == 1 and 2 == 3 then
  echo no: true and false
endif
if not 1 == 2 and not nothing == something then
  echo yes: not and not
endif
#> yes: the rest after a true or
#> yes: false or true
#> yes: not and not
