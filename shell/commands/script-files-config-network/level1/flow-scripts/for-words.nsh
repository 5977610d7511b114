@echo -off
for %a in x "y z" w
  echo [%a]
endfor
for %a in 1 2
  for %b in p q
    echo %a%b
  endfor
endfor
#> [x]
#> [y z]
#> [w]
#> 1p
#> 1q
#> 2p
#> 2q
