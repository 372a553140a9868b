# ARMv5TE, soft float (Debian armel).
set(FIELDLINK_ARM_TRIPLET arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/arm-cross.cmake)
set(CMAKE_C_FLAGS_INIT "-march=armv5te")
# -Wno-psabi: the notes on an ABI change of GCC 7 concern no interface of ours
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -Wno-psabi")
set(FIELDLINK_TARGET_SUFFIX armv5 CACHE STRING "" FORCE)
