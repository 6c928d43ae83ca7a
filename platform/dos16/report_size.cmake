# Prints the size of a built .COM file: cmake -DCOM=path -P report_size.cmake
file(SIZE ${COM} bytes)
get_filename_component(name ${COM} NAME)
message(STATUS "${name}: ${bytes} bytes")
