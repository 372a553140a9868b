# ARMv7-A hard float (Debian armhf), the compiler's default armv7-a+fp.
set(FIELDLINK_ARM_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-cross.cmake)
# the notes on an ABI change of GCC 7 concern no interface of ours
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(FIELDLINK_TARGET_SUFFIX armv7 CACHE STRING "" FORCE)
