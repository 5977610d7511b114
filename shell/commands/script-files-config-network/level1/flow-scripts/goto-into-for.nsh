@echo -off
goto inner
for %a in x
  :inner
  echo %a
endfor
#> No matching ':inner' for 'Goto' statement found. Line: 2
#> Script Error Status: Aborted (line number 2)
