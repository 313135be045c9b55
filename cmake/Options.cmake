set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

find_program(QZV_CCACHE ccache)
if(QZV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${QZV_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QZV_CCACHE})
endif()

# Sanitizers instrument our own sources only: the framework's large unity files
# take many minutes to compile instrumented and are not ours to check.
set(QZV_SAN_FLAGS "")
if(QZV_SANITIZE)
    set(QZV_SAN_FLAGS -fsanitize=${QZV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QZV_SANITIZE})
endif()
function(qzv_sanitize_sources)
    if(QZV_SAN_FLAGS)
        set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS "${QZV_SAN_FLAGS}")
    endif()
endfunction()

# Warnings for our own code only; JUCE's sources get the framework's defaults.
# Targets made of our sources alone link qzv_warnings; the deliverables, which
# also compile the framework's module sources, mark their own files instead.
set(QZV_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)
add_library(qzv_warnings INTERFACE)
target_compile_options(qzv_warnings INTERFACE ${QZV_WARNING_FLAGS})
function(qzv_own_sources)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR}
        PROPERTIES COMPILE_OPTIONS "${QZV_WARNING_FLAGS};${QZV_SAN_FLAGS}")
endfunction()
