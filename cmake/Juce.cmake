# Debian's JUCE 7 builds FLAC and Vorbis support against the system libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QZV_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
# MP3 and M4A: the system's FFmpeg libraries where the platform has no reader of its own.
if(NOT APPLE)
    pkg_check_modules(QZV_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
    set(QZV_SYSTEM_DECODER PkgConfig::QZV_FFMPEG)
endif()

# Options common to both deliverables' shared code.
function(qzv_juce_options target)
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_USE_MP3AUDIOFORMAT=0
        # The framework's FFT loads the system's FFTW when it is there (several
        # times faster for the reference analysis) and falls back to its own.
        JUCE_DSP_USE_SHARED_FFTW=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1)
    target_link_libraries(${target}
        PUBLIC qzv_engine qzv_logo PkgConfig::QZV_CODECS ${QZV_SYSTEM_DECODER}
        PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
                juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
                juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
                juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
                juce::juce_recommended_config_flags)
endfunction()

# A test or benchmark runner links a deliverable's compiled shared code and sees
# its headers and definitions, without compiling the framework a second time.
function(qzv_use_shared_code target shared)
    target_link_libraries(${target} PRIVATE ${shared} juce::juce_recommended_config_flags)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${shared},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${shared},COMPILE_DEFINITIONS>)
    if(NOT APPLE)
        find_package(X11 REQUIRED)
        target_link_libraries(${target} PRIVATE X11::X11)
    endif()
endfunction()

# The thread sanitizer has to see the framework's threads start and end (their
# handles are atomics in juce_core), or everything a test does after waiting
# for a framework thread looks unordered to it.
if(QZV_SANITIZE MATCHES "thread")
    qzv_sanitize_sources(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp)
endif()
