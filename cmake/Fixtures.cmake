# Test fixtures: a tiny VST3 instrument of our own, and a VST3 bundle whose
# library sleeps while it loads.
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

set(QZV_SLOW_FIXTURE_BUNDLE "${CMAKE_BINARY_DIR}/fixtures/Slow Fixture.vst3")
add_library(QzvSlowFixture MODULE ${CMAKE_SOURCE_DIR}/tests/fixtures/SlowLibrary.cpp)
set_target_properties(QzvSlowFixture PROPERTIES PREFIX "" OUTPUT_NAME "Slow Fixture"
    LIBRARY_OUTPUT_DIRECTORY "${QZV_SLOW_FIXTURE_BUNDLE}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")
