@echo -off
echo %profiles%
if profile(Driver1) then
  echo yes: Driver1
endif
if profile(network1) then
  echo yes: network1
endif
if profile(Driver) then
  echo no: Driver
endif
if profile(Level1) then
  echo no: Level1
endif
#> ;Driver1;Debug1;network1;
#> yes: Driver1
#> yes: network1
