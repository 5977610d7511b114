@echo -off
for %f in fs0:\data\*.txt
  echo %f
endfor
for %f in fs0:\data\*.none
  echo %f
endfor
#> FS0:\data\a.txt
#> FS0:\data\b.txt
#> fs0:\data\*.none
