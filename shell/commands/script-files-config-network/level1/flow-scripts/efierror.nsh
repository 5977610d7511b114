@echo -off
fs0:\setstatus.nsh 8
echo %lasterror%
if %lasterror% == efierror(8) then
  echo yes: lasterror is efierror(8)
endif
if %lasterror% == pierror(8) then
  echo yes: and pierror(8)
endif
if %lasterror% == efierror(9) then
  echo no: efierror(9)
endif
if efierror(255) == 0xff then
  echo yes: efierror(255)
endif
#> 0x8
#> yes: lasterror is efierror(8)
#> yes: and pierror(8)
#> yes: efierror(255)
