# Not a case: ends itself with the status given as its argument (lasterror of the caller).
exit /b %1
