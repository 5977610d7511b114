@echo -off
if abc == ABC then
  echo no: case-sensitive equal
endif
if /i abc == ABC then
  echo yes: i abc == ABC
endif
if A ne a then
  echo yes: A ne a
endif
if /i A ne a then
  echo no: i A ne a
endif
if a lt B then
  echo no: a lt B
endif
if /i a lt B then
  echo yes: i a lt B
endif
if "a b" == "a b" then
  echo yes: quoted
endif
if nothing == nothing then
  echo yes: nothing is a word
endif
#> yes: i abc == ABC
#> yes: A ne a
#> yes: i a lt B
#> yes: quoted
#> yes: nothing is a word
