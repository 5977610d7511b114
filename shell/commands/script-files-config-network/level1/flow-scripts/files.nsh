@echo -off
if exist fs0:\data\a.txt then
  echo yes: exist a.txt
endif
if exists(fs0:\data\*.log) then
  echo yes: exists log
endif
if EXIST fs0:\data\zz.txt then
  echo no: exist zz.txt
endif
if not exist fs0:\data\zz.txt then
  echo yes: not exist zz.txt
endif
if isint(0x1F) and not isint(12a) then
  echo yes: isint
endif
if available(setstatus.nsh) then
  echo yes: available along the path
endif
if available(fs0:\data) then
  echo no: a directory is available
endif
if available(nosuch.efi) then
  echo no: nosuch.efi is available
endif
#> yes: exist a.txt
#> yes: exists log
#> yes: not exist zz.txt
#> yes: isint
#> yes: available along the path
