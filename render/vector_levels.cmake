# The renderer's vector levels (render/kernels.h): each level's kernels in files of their own,
# compiled with that level's instructions and nothing else is. kernels.cpp checks at run time
# which of them the processor runs before it puts them into the table in use.
set(FLYOVER_LEVEL_FLAGS_sse2 -msse2)
set(FLYOVER_LEVEL_FLAGS_avx2 -mavx2 -mbmi -mbmi2)
set(FLYOVER_LEVEL_FLAGS_avx512 -mavx2 -mbmi -mbmi2 -mavx512f -mavx512bw -mavx512vl)
set(FLYOVER_LEVEL_FLAGS_simd128 -msimd128)
# GCC 12 warns about its own AVX-512 headers (their "undefined" vectors are self-initialised)
# wherever an intrinsic that uses one is inlined; Clang, which CI also builds with, keeps
# checking these files for uninitialised values.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND FLYOVER_LEVEL_FLAGS_avx512 -Wno-uninitialized -Wno-maybe-uninitialized)
endif()

if(EMSCRIPTEN)
  set(FLYOVER_LEVEL_DIR wasm)
  set(FLYOVER_LEVELS simd128)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(FLYOVER_LEVEL_DIR x86)
  set(FLYOVER_LEVELS sse2 avx2 avx512)
else()
  set(FLYOVER_LEVELS)
endif()

foreach(level ${FLYOVER_LEVELS})
  file(GLOB level_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/render/${FLYOVER_LEVEL_DIR}/*_${level}.cpp)
  set_source_files_properties(${level_sources} PROPERTIES
                              COMPILE_OPTIONS "${FLYOVER_LEVEL_FLAGS_${level}}")
  list(APPEND FLYOVER_CORE_SOURCES ${level_sources})
endforeach()
