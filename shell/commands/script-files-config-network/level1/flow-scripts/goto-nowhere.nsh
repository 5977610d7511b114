# comment
echo %1 and %2
@echo quiet
:here
goto nowhere
#$ a b
#> FS0:\> echo a and b
#> a and b
#> quiet
#> FS0:\> goto nowhere
#> No matching ':nowhere' for 'Goto' statement found. Line: 5
#> Script Error Status: Aborted (line number 5)
