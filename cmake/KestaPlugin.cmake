# The plug-in's own JUCE-side code, the VST3 bundle, and one static build of
# the same code for the test programs.

set(KESTA_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl
    juce::juce_audio_basics
    juce::juce_audio_processors)

set(KESTA_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    KESTA_VERSION_STRING="${PROJECT_VERSION}")

file(GLOB KESTA_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/look/*.cpp
    ${PROJECT_SOURCE_DIR}/horizon/*.cpp
    ${PROJECT_SOURCE_DIR}/horizon/render/*.cpp)

# JUCE's plug-in client module, copied into the build tree with the project's
# mends to the VST3 wrapper applied (cmake/juce_audio_plugin_client.mends.cmake):
# the bundle's VST3 translation unit, and the fuzzer that enters through the
# wrapper, are built from the copy. The configure stops if a mend does not
# apply to the JUCE found.
set(KESTA_JUCE_CLIENT_SOURCE "${JUCE_MODULES_DIR}" CACHE PATH
    "The JUCE modules folder that juce_audio_plugin_client is copied from")
set(KESTA_MENDED_MODULES_DIR ${CMAKE_BINARY_DIR}/juce-mended CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/KestaJuceMends.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/juce_audio_plugin_client.mends.cmake)
kesta_copy_mended_juce_module(juce_audio_plugin_client "${KESTA_JUCE_CLIENT_SOURCE}" ${KESTA_MENDED_MODULES_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${KESTA_JUCE_CLIENT_SOURCE}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
set(KESTA_VST3_WRAPPER_SOURCE ${KESTA_MENDED_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
    CACHE INTERNAL "")
get_target_property(_kesta_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _kesta_vst3_sources REPLACE "^.*/juce_audio_plugin_client/juce_audio_plugin_client_VST3[.]cpp$"
    "${KESTA_VST3_WRAPPER_SOURCE}")
if(NOT KESTA_VST3_WRAPPER_SOURCE IN_LIST _kesta_vst3_sources)
    message(FATAL_ERROR "JUCE's VST3 wrapper target has no juce_audio_plugin_client_VST3.cpp to replace by the mended copy")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_kesta_vst3_sources})

# The editor's three font faces, compiled into the module as byte arrays so
# that no text depends on the fonts of the user's system.
juce_add_binary_data(kesta_fonts
    HEADER_NAME KestaFonts.h
    NAMESPACE KestaFonts
    SOURCES
        ${PROJECT_SOURCE_DIR}/resources/fonts/JetBrainsMono-Regular.ttf
        ${PROJECT_SOURCE_DIR}/resources/fonts/JetBrainsMono-Bold.ttf
        ${PROJECT_SOURCE_DIR}/resources/fonts/JetBrainsMono-ExtraBold.ttf)

if(KESTA_BUILD_PLUGIN)
    juce_add_plugin(KestaPlugin
        PRODUCT_NAME "Pemdak KESTA"
        PLUGIN_NAME "Pemdak KESTA"
        COMPANY_NAME "Pemdak"
        COMPANY_WEBSITE ""
        COMPANY_EMAIL ""
        PLUGIN_MANUFACTURER_CODE Pmdk
        PLUGIN_CODE Kstq
        VERSION ${PROJECT_VERSION}
        FORMATS VST3
        VST3_CATEGORIES Fx Restoration
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The wrapper's own includes of its module (<juce_audio_plugin_client/...>)
    # must find the mended copy, not the system's.
    target_include_directories(KestaPlugin_VST3 BEFORE PRIVATE ${KESTA_MENDED_MODULES_DIR})

    target_sources(KestaPlugin PRIVATE ${KESTA_PLUGIN_SOURCES})
    target_include_directories(KestaPlugin PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(KestaPlugin PUBLIC ${KESTA_JUCE_DEFINITIONS})
    target_link_libraries(KestaPlugin
        PRIVATE kesta_engine kesta_fonts juce::juce_audio_plugin_client ${KESTA_JUCE_MODULES} kesta_warnings
        PUBLIC juce::juce_recommended_config_flags)
    if(KESTA_LTO)
        target_link_libraries(KestaPlugin PUBLIC juce::juce_recommended_lto_flags)
    endif()

    get_target_property(KESTA_VST3_BUNDLE KestaPlugin_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    set(KESTA_VST3_BUNDLE "${KESTA_VST3_BUNDLE}" CACHE INTERNAL "")
endif()

# The same sources compiled once more, with JUCE's modules built into a static
# library, for the test programs. The VST3 hosting support is switched on here
# so that the host-level tests can load the built bundle as a real host does.
if(KESTA_BUILD_TESTS OR KESTA_BUILD_BENCH)
    add_library(kesta_core STATIC ${KESTA_PLUGIN_SOURCES})
    target_include_directories(kesta_core PUBLIC ${PROJECT_SOURCE_DIR} ${JUCE_MODULES_DIR})
    set(_kesta_core_defs ${KESTA_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JucePlugin_Name="Pemdak KESTA"
        JucePlugin_VersionString="${PROJECT_VERSION}")
    foreach(_m IN LISTS KESTA_JUCE_MODULES)
        string(REPLACE "juce::" "" _m "${_m}")
        list(APPEND _kesta_core_defs JUCE_MODULE_AVAILABLE_${_m}=1)
    endforeach()
    target_compile_definitions(kesta_core PUBLIC ${_kesta_core_defs})
    # Modules linked privately: their sources compile into this library once,
    # and consumers get only their link dependencies.
    target_link_libraries(kesta_core
        PRIVATE ${KESTA_JUCE_MODULES} juce::juce_recommended_config_flags kesta_warnings
        PUBLIC kesta_engine kesta_fonts juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    find_package(ZLIB REQUIRED)
    target_link_libraries(kesta_core PUBLIC ZLIB::ZLIB)
endif()
