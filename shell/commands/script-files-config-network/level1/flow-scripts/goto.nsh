@echo -off
echo start
goto second
echo skipped
:first
echo first
goto end
:second
echo second
goto FIRST
:end
echo end
#> start
#> second
#> first
#> end
