# The music engine and the quantiser: plain C++, testable without the framework.
file(GLOB QZV_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
add_library(qzv_engine STATIC ${QZV_ENGINE_SOURCES})
target_include_directories(qzv_engine PUBLIC ${CMAKE_SOURCE_DIR}/engine)
target_link_libraries(qzv_engine PRIVATE qzv_warnings)
qzv_sanitize_sources(${QZV_ENGINE_SOURCES})
