@echo -off
fs0:\setstatus.nsh 3
echo %lasterror%
fs0:\setstatus.nsh 0x10
echo %lasterror%
echo back in the outer script
#> 0x3
#> 0x10
#> back in the outer script
