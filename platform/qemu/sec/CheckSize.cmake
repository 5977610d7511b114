# cmake -DFILE=f -DSIZE=n -P CheckSize.cmake: fails unless FILE has exactly SIZE bytes.
file(SIZE ${FILE} actual)
if(NOT actual EQUAL SIZE)
  message(FATAL_ERROR "${FILE} has ${actual} bytes, expected ${SIZE}")
endif()
