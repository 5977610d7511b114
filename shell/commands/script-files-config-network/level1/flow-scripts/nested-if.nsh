@echo -off
if 1 == 2 then
  if 1 == 1 then
    echo inner-then
  else
    echo inner-else
  endif
  echo outer-then
else
  if a == a then
    echo nested-then
  else
    echo nested-else
  endif
  echo outer-else
endif
if x == x then
  echo then-block
else
  echo else-block
endif
echo after
#> nested-then
#> outer-else
#> then-block
#> after
