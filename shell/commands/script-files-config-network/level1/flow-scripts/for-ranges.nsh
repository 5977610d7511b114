@echo -off
for %a run (1 3)
  echo up %a
endfor
for %a run (3 1)
  echo down %a
endfor
for %a run (0 10 5)
  echo step %a
endfor
for %a run (1 1)
  echo single %a
endfor
for %a run (1 3 0)
  echo never
endfor
#> up 1
#> up 2
#> up 3
#> down 3
#> down 2
#> down 1
#> step 0
#> step 5
#> step 10
#> single 1
#> The argument '(1 3 0)' is incorrect. Line: 14
#> Script Error Status: Aborted (line number 14)
