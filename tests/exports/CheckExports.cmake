# cmake -DNM=nm -DMODULE=file.so -DEXPECTED=a,b,c -P CheckExports.cmake
# Fails unless the module's defined dynamic symbols are exactly the expected names.
if (NOT EXISTS "${MODULE}")
    message (FATAL_ERROR "no module at ${MODULE}")
endif()

execute_process (COMMAND "${NM}" -D --defined-only "${MODULE}"
                 OUTPUT_VARIABLE listing
                 RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "${NM} failed on ${MODULE}")
endif()

# Each line is "address type name"; the name is the last field.
string (REGEX REPLACE "\n$" "" listing "${listing}")
string (REPLACE "\n" ";" lines "${listing}")
set (exported)

foreach (line ${lines})
    string (REGEX REPLACE "^.* " "" name "${line}")
    list (APPEND exported "${name}")
endforeach()

list (SORT exported)
string (REPLACE "," ";" expected "${EXPECTED}")
list (SORT expected)

if (NOT exported STREQUAL expected)
    list (LENGTH exported count)
    string (REPLACE ";" "\n  " shown "${exported}")
    message (FATAL_ERROR "${MODULE} exports ${count} symbols, expected only ${EXPECTED}:\n  ${shown}")
endif()

message (STATUS "${MODULE} exports exactly ${EXPECTED}")
