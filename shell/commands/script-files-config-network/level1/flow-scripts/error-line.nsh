@echo -off
# a comment

echo before
if 1 == 1 then echo
  echo never
endif
#> before
#> if: Then cannot be followed by anything
#> Script Error Status: Aborted (line number 5)
