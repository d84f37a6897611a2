# The renderer's vector levels (render/kernels.h): each level's kernels in files of their own,
# compiled with that level's instructions and nothing else is. kernels.cpp checks at run time
# which of them the processor runs before it puts them into the table in use.
#
# A level file is named <anything>_<level>.cpp and lives in render/x86/ (sse2, avx2, avx512) or
# render/wasm/ (simd128), or in the same folders under render/hd/: such a file is found by itself
# (at the next build) and compiled with its level's flags below, never with link-time
# optimisation (which could otherwise merge a level's code into a function every processor runs).
# A level file elsewhere is added with flyover_add_level_file(<target> <level> <file>).
# A level file includes only its intrinsics headers and the kernels' shared declarations
# (tests/layers.py checks it).
#
# A new level: its flags here (FLYOVER_LEVEL_FLAGS_<level>), its name in FLYOVER_LEVELS below,
# its files, and its table in render/kernels.cpp (docs/architecture.md says the rest).
# FLYOVER_DROP_LEVELS leaves levels out of the build.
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

# Levels left out of the build (-DFLYOVER_DROP_LEVELS=avx512, say, for a compiler without its
# instructions): each named level goes, and so does every level above it on its processor, whose
# table takes kernels from the levels below it. The scalar level is always built.
set(FLYOVER_DROP_LEVELS "" CACHE STRING "Vector levels to leave out of the build (with every level above each)")
set(dropping FALSE)
set(kept_levels)
foreach(level ${FLYOVER_LEVELS})
  if(level IN_LIST FLYOVER_DROP_LEVELS)
    set(dropping TRUE)
  endif()
  if(dropping)
    message(STATUS "Vector level ${level}: left out of the build (FLYOVER_DROP_LEVELS)")
  else()
    list(APPEND kept_levels ${level})
  endif()
endforeach()
set(FLYOVER_LEVELS ${kept_levels})

# Adds one level file to `target`, compiled with the level's flags and without link-time
# optimisation.
function(flyover_add_level_file target level file)
  set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${FLYOVER_LEVEL_FLAGS_${level}};-fno-lto")
  target_sources(${target} PRIVATE ${file})
endfunction()

# Adds every level file of the levels this build has to `target` (render/<dir>/*_<level>.cpp and
# render/hd/<dir>/*_<level>.cpp).
# FLYOVER_LEVEL_<level> is defined for each (render/kernels.cpp fills only those levels' tables).
function(flyover_add_level_files target)
  foreach(level ${FLYOVER_LEVELS})
    target_compile_definitions(${target} PUBLIC FLYOVER_LEVEL_${level})
    file(GLOB level_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/render/${FLYOVER_LEVEL_DIR}/*_${level}.cpp
         ${CMAKE_SOURCE_DIR}/render/hd/${FLYOVER_LEVEL_DIR}/*_${level}.cpp)
    foreach(file ${level_sources})
      flyover_add_level_file(${target} ${level} ${file})
    endforeach()
  endforeach()
endfunction()
