# Test fixtures: a tiny VST3 instrument of our own, and a helper that scans the
# VST3 folders into the catalogue in a process of its own (a plug-in that
# crashes while scanned then takes only the helper down).
juce_add_plugin(QzvSineFixture
    PRODUCT_NAME "Sine Fixture"
    COMPANY_NAME "Banco di prova"
    BUNDLE_ID com.brenvald.sinefixture
    PLUGIN_MANUFACTURER_CODE Bnco
    PLUGIN_CODE SnFx
    FORMATS VST3
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(QzvSineFixture PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/SineFixture.cpp)
target_compile_definitions(QzvSineFixture PUBLIC
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0)
target_link_libraries(QzvSineFixture PRIVATE juce::juce_audio_utils juce::juce_recommended_config_flags)

add_executable(qzv_scan_helper ${CMAKE_SOURCE_DIR}/tests/fixtures/ScanHelper.cpp)
qzv_use_shared_code(qzv_scan_helper QzVesk)
