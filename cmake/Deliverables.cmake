# The studio logo, compiled in as QzLogoData::studio_logo_png.
file(GLOB QZV_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.png)
juce_add_binary_data(qzv_logo NAMESPACE QzLogoData HEADER_NAME QzLogoData.h SOURCES ${QZV_RESOURCES})

file(GLOB QZV_APP_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/reference/*.cpp)
# What differs between the builds lives in files of each build's own: the
# instrument build's beside the shared processor and editor, the MIDI effect's in fx/.
set(QZV_INSTRUMENT_SOURCES
    ${CMAKE_SOURCE_DIR}/processor/InstrumentProcessor.cpp
    ${CMAKE_SOURCE_DIR}/processor/InstrumentState.cpp
    ${CMAKE_SOURCE_DIR}/processor/SoundStages.cpp
    ${CMAKE_SOURCE_DIR}/editor/InstrumentEditor.cpp)
list(REMOVE_ITEM QZV_APP_SOURCES ${QZV_INSTRUMENT_SOURCES})
# The instrument layer host belongs to the standalone build only.
file(GLOB QZV_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/layerhost/*.cpp)
# The reference loader's system decoder: one folder per platform.
if(APPLE)
    set(QZV_PLATFORM_DIR ${CMAKE_SOURCE_DIR}/reference/mac)
else()
    set(QZV_PLATFORM_DIR ${CMAKE_SOURCE_DIR}/reference/linux)
endif()
file(GLOB QZV_PLATFORM_SOURCES CONFIGURE_DEPENDS ${QZV_PLATFORM_DIR}/*.cpp)
list(APPEND QZV_APP_SOURCES ${QZV_PLATFORM_SOURCES})
file(GLOB QZV_FX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fx/*.cpp)
qzv_own_sources(${QZV_APP_SOURCES} ${QZV_INSTRUMENT_SOURCES} ${QZV_HOST_SOURCES} ${QZV_FX_SOURCES})
set(QZV_INCLUDE_DIRS
    ${CMAKE_SOURCE_DIR}/processor ${CMAKE_SOURCE_DIR}/editor ${CMAKE_SOURCE_DIR}/reference ${QZV_PLATFORM_DIR}
    ${CMAKE_SOURCE_DIR}/layerhost)

# Qz Vesk: the instrument build, shipped as the standalone application.
juce_add_plugin(QzVesk
    PRODUCT_NAME "Qz Vesk"
    COMPANY_NAME "Brenvald"
    BUNDLE_ID com.brenvald.qzvesk
    PLUGIN_MANUFACTURER_CODE Brnv
    PLUGIN_CODE QzVk
    FORMATS Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(QzVesk PRIVATE ${QZV_APP_SOURCES} ${QZV_INSTRUMENT_SOURCES} ${QZV_HOST_SOURCES})
target_include_directories(QzVesk PUBLIC ${QZV_INCLUDE_DIRS})
# JACK (and PipeWire's JACK server) beside ALSA for the standalone's devices.
# It hosts installed instruments: VST3 everywhere, Audio Units on macOS, LV2 on
# Linux (where LV2 takes the place of the Audio Unit registry; the test runner
# also loads the LV2 build of the effect through it).
if(APPLE)
    set(QZV_HOST_LV2 0)
else()
    set(QZV_HOST_LV2 1)
endif()
if(NOT APPLE)
    # The LV2 registry reads the LV2 world with the library the framework builds in.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/layerhost/Lv2Registry.cpp PROPERTIES INCLUDE_DIRECTORIES
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lilv;${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2")
endif()
target_compile_definitions(QzVesk PUBLIC QZV_FX_BUILD=0 JUCE_JACK=1
    JucePlugin_LV2URI="http://brenvald.studio/plugins/qzvesk"
    JUCE_PLUGINHOST_AU=1 JUCE_PLUGINHOST_LV2=${QZV_HOST_LV2})
qzv_juce_options(QzVesk)
# The application's entry is our own: it starts the framework's standalone shell
# only when a graphical display answers.
if(TARGET QzVesk_Standalone)
    set(QZV_STANDALONE_MAIN ${CMAKE_SOURCE_DIR}/editor/standalone/Main.cpp)
    qzv_own_sources(${QZV_STANDALONE_MAIN})
    target_sources(QzVesk_Standalone PRIVATE ${QZV_STANDALONE_MAIN})
    target_compile_definitions(QzVesk_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
    if(NOT APPLE)
        find_package(X11 REQUIRED)
        target_link_libraries(QzVesk_Standalone PRIVATE X11::X11)
    endif()
endif()
# Its VST3 scan runs in a helper beside its executable (inside the bundle on
# macOS): a plug-in that hangs or crashes while scanned holds or ends the helper only.
add_executable(qzv_scan_helper ${CMAKE_SOURCE_DIR}/layerhost/scan/ScanHelperMain.cpp)
qzv_own_sources(${CMAKE_SOURCE_DIR}/layerhost/scan/ScanHelperMain.cpp)
qzv_use_shared_code(qzv_scan_helper QzVesk)
set_target_properties(qzv_scan_helper PROPERTIES OUTPUT_NAME qzvesk-vst3-scan
    RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:QzVesk_Standalone>")
add_dependencies(QzVesk_Standalone qzv_scan_helper)

# Qz Vesk FX: the MIDI-effect build from the same sources (Audio Unit on macOS,
# VST3 and LV2 where Audio Units do not exist).
if(APPLE)
    set(QZV_FX_FORMATS AU)
else()
    set(QZV_FX_FORMATS VST3 LV2)
endif()
juce_add_plugin(QzVeskFX
    PRODUCT_NAME "Qz Vesk FX"
    COMPANY_NAME "Brenvald"
    BUNDLE_ID com.brenvald.qzveskfx
    PLUGIN_MANUFACTURER_CODE Brnv
    PLUGIN_CODE QzVf
    FORMATS ${QZV_FX_FORMATS}
    AU_EXPORT_PREFIX Qz_Vesk_FXAU
    LV2URI "http://brenvald.studio/plugins/qzveskfx"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT TRUE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(QzVeskFX PRIVATE ${QZV_APP_SOURCES} ${QZV_FX_SOURCES})
target_include_directories(QzVeskFX PUBLIC ${QZV_INCLUDE_DIRS})
target_compile_definitions(QzVeskFX PUBLIC QZV_FX_BUILD=1
    JucePlugin_LV2URI="http://brenvald.studio/plugins/qzveskfx")
qzv_juce_options(QzVeskFX)
# The framework's LV2 helper writes the bundle's description right after the
# link; our step then writes its scale points in each parameter's own range and
# the plug-in's class (a target's POST_BUILD steps run in the order they were added).
if(TARGET QzVeskFX_LV2)
    # Debian's interpreter before any other on the path: the step needs only its standard library.
    find_program(QZV_PYTHON3 python3 HINTS /usr/bin REQUIRED)
    add_custom_command(TARGET QzVeskFX_LV2 POST_BUILD
        COMMAND ${QZV_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/lv2_description.py
            "$<TARGET_FILE_DIR:QzVeskFX_LV2>" lv2:MIDIPlugin
        VERBATIM)
endif()
