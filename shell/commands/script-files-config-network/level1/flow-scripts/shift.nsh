@echo -off
echo [%1] [%2] [%3]
shift
echo [%0] [%1] [%2]
shift
shift
echo [%0] [%1]
shift
echo still running
#$ a b c
#> [a] [b] [c]
#> [a] [b] [c]
#> [c] []
#> shift: Too few arguments
#> still running
