# Configures the project against a copy of JUCE's plug-in client module that
# differs from the one the mends were written for, and expects the configure
# to stop, naming the file and the change. Run as a test:
#   cmake -DKESTA_SOURCE_DIR=... -DJUCE_MODULES_DIR=... -DWORK_DIR=... -P JuceMendsTest.cmake
foreach(var KESTA_SOURCE_DIR JUCE_MODULES_DIR WORK_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(module juce_audio_plugin_client)
set(wrapper ${module}/VST3/juce_VST3_Wrapper.cpp)
set(change "private-data size checked against the state")
set(anchor "size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")

# Configures against <modules>; sets <result> to the exit code and <output>
# to what the configure printed.
function(configure_against modules result output)
    file(REMOVE_RECURSE ${WORK_DIR}/build)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${KESTA_SOURCE_DIR} -B ${WORK_DIR}/build -DKESTA_JUCE_CLIENT_SOURCE=${modules}
            -DKESTA_BUILD_TESTS=OFF -DKESTA_BUILD_BENCH=OFF -DKESTA_BUILD_PLUGIN=OFF
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result} ${code} PARENT_SCOPE)
    set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# A copy of the module whose wrapper is rewritten by <edit> (a CMake string
# operation on the variable "content").
function(make_variant name edit)
    set(modules ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${modules})
    file(COPY ${JUCE_MODULES_DIR}/${module} DESTINATION ${modules})
    file(READ ${modules}/${wrapper} content)
    set(original "${content}")
    cmake_language(EVAL CODE "${edit}")
    if(content STREQUAL original)
        message(FATAL_ERROR "the test's edit (${name}) did not change the wrapper: it no longer holds \"${anchor}\"")
    endif()
    file(WRITE ${modules}/${wrapper} "${content}")
endfunction()

set(failed FALSE)

# The module as it is configures: the failures below come from the edits.
configure_against(${JUCE_MODULES_DIR} code output)
if(NOT code EQUAL 0)
    message(SEND_ERROR "the unchanged module did not configure:\n${output}")
    set(failed TRUE)
endif()

foreach(case missing twice)
    if(case STREQUAL "missing")
        # Another JUCE wrote the line differently.
        make_variant(${case} [==[string(REPLACE "${anchor}" "size -= (privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64));" content "${content}")]==])
        set(expected "is not in the file")
    else()
        # The same text in two places: the mend could land in the wrong one.
        make_variant(${case} [==[
            set(block "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n                ${anchor}\n")
            string(REPLACE "${block}" "${block}${block}" content "${content}")]==])
        set(expected "occurs more than once")
    endif()
    configure_against(${WORK_DIR}/${case} code output)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
    if(code EQUAL 0)
        message(SEND_ERROR "${case}: the configure went on although the mend \"${change}\" cannot apply")
        set(failed TRUE)
    elseif(NOT flat MATCHES "JUCE mend \"${change}\" does not apply to [^ ]*/${case}/${wrapper}")
        message(SEND_ERROR "${case}: the configure stopped without naming the change and the file:\n${output}")
        set(failed TRUE)
    elseif(NOT flat MATCHES "${expected}")
        message(SEND_ERROR "${case}: the configure stopped without saying \"${expected}\":\n${output}")
        set(failed TRUE)
    else()
        message(STATUS "${case}: the configure stopped, naming \"${change}\" in ${case}/${wrapper}")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failed)
    message(FATAL_ERROR "a JUCE the mends do not fit was not stopped at configure time")
endif()
