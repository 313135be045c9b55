find_package(GTest REQUIRED)
include(GoogleTest)

# Engine tests: no framework, no display.
file(GLOB QZV_ENGINE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/*.cpp)
add_executable(qzv_engine_tests ${QZV_ENGINE_TESTS})
qzv_sanitize_sources(${QZV_ENGINE_TESTS})
target_include_directories(qzv_engine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(qzv_engine_tests PRIVATE qzv_engine qzv_warnings GTest::gtest GTest::gtest_main)
gtest_discover_tests(qzv_engine_tests DISCOVERY_TIMEOUT 60)

# Processor and editor tests link the same shared code the standalone build uses.
file(GLOB QZV_APP_TESTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/reference/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/layerhost/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(NOT APPLE)
    file(GLOB QZV_LINUX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/reference/linux/*.cpp)
    list(APPEND QZV_APP_TESTS ${QZV_LINUX_TESTS})
endif()
add_executable(qzv_tests ${QZV_APP_TESTS})
qzv_sanitize_sources(${QZV_APP_TESTS})
target_include_directories(qzv_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/reference)
qzv_use_shared_code(qzv_tests QzVesk)
# MIDI fixtures and the independent file reader.
target_compile_definitions(qzv_tests PRIVATE QZV_TESTS_DIR="${CMAKE_SOURCE_DIR}/tests")
# The host test loads the built MIDI-effect plug-in.
if(TARGET QzVeskFX_VST3)
    add_dependencies(qzv_tests QzVeskFX_VST3)
    target_compile_definitions(qzv_tests PRIVATE QZV_FX_VST3_BINARY_DIR="$<TARGET_FILE_DIR:QzVeskFX_VST3>")
endif()
if(TARGET QzVeskFX_LV2)
    add_dependencies(qzv_tests QzVeskFX_LV2)
    target_compile_definitions(qzv_tests PRIVATE QZV_FX_LV2_BUNDLE_DIR="$<TARGET_FILE_DIR:QzVeskFX_LV2>")
endif()
# The hosting tests scan and load fixture plug-ins of our own, scanning in the
# standalone's scan helper so that a crashing plug-in cannot take the runner down.
include(cmake/Fixtures.cmake)
add_dependencies(qzv_tests QzvSineFixture_VST3 QzvSlowFixture qzv_scan_helper)
target_compile_definitions(qzv_tests PRIVATE
    QZV_FIXTURE_VST3_BINARY_DIR="$<TARGET_FILE_DIR:QzvSineFixture_VST3>"
    QZV_SLOW_FIXTURE_BUNDLE="${QZV_SLOW_FIXTURE_BUNDLE}"
    QZV_SCAN_HELPER="$<TARGET_FILE:qzv_scan_helper>")
target_link_libraries(qzv_tests PRIVATE qzv_warnings GTest::gtest)
gtest_discover_tests(qzv_tests DISCOVERY_TIMEOUT 120)

# The editor's dialogs (the MIDI dialogs' question before replacing a file, the
# preset save dialog) need a screen to be laid out on: run under a virtual one.
add_test(NAME editor.dialogs_on_a_display
    COMMAND xvfb-run -a $<TARGET_FILE:qzv_tests> --gtest_filter=MidiDialogTest.*:PresetDialog.*)
set_tests_properties(editor.dialogs_on_a_display PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The framework's own dialogs and the standalone shell in Italian: real windows
# again, and a JACK server of the test's own for the audio settings.
add_test(NAME editor.framework_texts_on_a_display
    COMMAND ${CMAKE_SOURCE_DIR}/tests/editor/framework_texts.sh $<TARGET_FILE:qzv_tests>)
set_tests_properties(editor.framework_texts_on_a_display PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The editor's menus and the drag-out area's hover face are read from real windows.
add_test(NAME editor.menus_and_hover_on_a_display
    COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:qzv_tests> --gtest_filter=MenuLook.*:DragOutHover.*)
set_tests_properties(editor.menus_and_hover_on_a_display PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The instrument window's tests need real windows: the runner again, under a virtual display.
add_test(NAME layerhost.windows_under_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:qzv_tests> --gtest_filter=InstrumentWindow.*)
set_tests_properties(layerhost.windows_under_xvfb PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# System test: the standalone application under a virtual display.
add_test(NAME system.standalone_starts
    COMMAND ${CMAKE_SOURCE_DIR}/tests/system/standalone.sh $<TARGET_FILE:QzVesk_Standalone>)
# The display libraries keep allocations alive to the end; they are not ours to free.
set_tests_properties(system.standalone_starts PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# System test: without a display the standalone says it needs one and exits
# with a failure status, with DISPLAY naming no server and with no DISPLAY.
add_test(NAME system.standalone_without_display
    COMMAND ${CMAKE_SOURCE_DIR}/tests/system/standalone_no_display.sh $<TARGET_FILE:QzVesk_Standalone>)
set_tests_properties(system.standalone_without_display PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# System test: the standalone's window keeps its size against a resize forced
# from outside, and tells the window manager that it has one size only.
add_test(NAME system.standalone_fixed_size
    COMMAND ${CMAKE_SOURCE_DIR}/tests/system/standalone_fixed_size.sh $<TARGET_FILE:QzVesk_Standalone>)
set_tests_properties(system.standalone_fixed_size PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# System test: the standalone on a JACK server of its own counts in with clicks
# on the beats when REC and play are pressed in its window.
add_test(NAME system.standalone_jack_click
    COMMAND ${CMAKE_SOURCE_DIR}/tests/system/standalone_jack.sh $<TARGET_FILE:QzVesk_Standalone>)
set_tests_properties(system.standalone_jack_click PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Host tests: the built MIDI effect in a real LV2 host, compared with the
# arrangement the processor makes of the same take directly.
add_executable(qzv_arrange_take ${CMAKE_SOURCE_DIR}/tests/hosts/arrange_take.cpp)
qzv_use_shared_code(qzv_arrange_take QzVesk)
target_link_libraries(qzv_arrange_take PRIVATE qzv_warnings)
add_executable(qzv_vst3_host ${CMAKE_SOURCE_DIR}/tests/hosts/vst3_host.cpp)
qzv_use_shared_code(qzv_vst3_host QzVesk)
target_link_libraries(qzv_vst3_host PRIVATE qzv_warnings)
if(TARGET QzVeskFX_VST3)
    add_dependencies(qzv_vst3_host QzVeskFX_VST3)
    add_test(NAME hosts.vst3_in_host
        COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:qzv_vst3_host> "$<TARGET_FILE_DIR:QzVeskFX_VST3>/../..")
    set_tests_properties(hosts.vst3_in_host PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
if(TARGET QzVeskFX_LV2)
    add_test(NAME hosts.lv2_in_jalv
        COMMAND ${CMAKE_SOURCE_DIR}/tests/hosts/lv2_in_jalv.sh $<TARGET_FILE_DIR:QzVeskFX_LV2> $<TARGET_FILE:qzv_arrange_take>)
    set_tests_properties(hosts.lv2_in_jalv PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    # Every choice the installed description offers, set from jalv, selects the
    # choice it is labelled with in the plug-in's saved state.
    add_test(NAME hosts.lv2_choices_in_jalv
        COMMAND ${CMAKE_SOURCE_DIR}/tests/hosts/lv2_choices.sh $<TARGET_FILE_DIR:QzVeskFX_LV2>)
    set_tests_properties(hosts.lv2_choices_in_jalv PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

# MIDI-effect build tests link that build's shared code.
# The loop's own tests run in this build too: it records, plays and passes MIDI
# as the instrument build does.
file(GLOB QZV_FX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fx/*.cpp)
list(APPEND QZV_FX_TESTS
    ${CMAKE_SOURCE_DIR}/tests/processor/BlockLoopTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/RecordingTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/PlaybackListTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/RoadOfTakeTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/HostClockTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/HostSequenceTest.cpp)
add_executable(qzv_fx_tests ${QZV_FX_TESTS} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
qzv_sanitize_sources(${QZV_FX_TESTS})
target_include_directories(qzv_fx_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(qzv_fx_tests PRIVATE QZV_TESTS_DIR="${CMAKE_SOURCE_DIR}/tests")
qzv_use_shared_code(qzv_fx_tests QzVeskFX)
if(TARGET QzVeskFX_LV2)
    add_dependencies(qzv_fx_tests QzVeskFX_LV2)
    target_compile_definitions(qzv_fx_tests PRIVATE QZV_FX_LV2_BINARY="$<TARGET_FILE:QzVeskFX_LV2>")
endif()
target_link_libraries(qzv_fx_tests PRIVATE qzv_warnings GTest::gtest ${CMAKE_DL_LIBS})
gtest_discover_tests(qzv_fx_tests DISCOVERY_TIMEOUT 120 TEST_PREFIX fx.)
