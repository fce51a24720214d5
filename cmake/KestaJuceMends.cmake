# Mends to a JUCE module, applied at configure time to a copy of the module in
# the build tree, so that the system's JUCE stays untouched and the project
# still builds on it.
#
# Each mend is one exact text replacement in one file of the module. The text
# to replace must occur exactly once: when it is missing or occurs more than
# once (another JUCE, or a JUCE that already changed that code), the configure
# stops with a message naming the file and the change, so that a JUCE the
# mends were not written for never builds silently without them.
#
# Files are written only when their content changes, so a new configure
# rebuilds nothing, and a changed mend rebuilds only the translation units that
# include the file it changes.
#
# Usable from a project (include()) and from a script (cmake -P).

# Registers one mend: in <file> (relative to the modules folder), replace <old>
# by <new>. <change> names it in messages.
function(kesta_juce_mend file change old new)
    get_property(count GLOBAL PROPERTY KESTA_JUCE_MEND_COUNT)
    if(NOT count)
        set(count 0)
    endif()
    set_property(GLOBAL PROPERTY KESTA_JUCE_MEND_${count}_FILE "${file}")
    set_property(GLOBAL PROPERTY KESTA_JUCE_MEND_${count}_CHANGE "${change}")
    set_property(GLOBAL PROPERTY KESTA_JUCE_MEND_${count}_OLD "${old}")
    set_property(GLOBAL PROPERTY KESTA_JUCE_MEND_${count}_NEW "${new}")
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY KESTA_JUCE_MEND_COUNT ${count})
endfunction()

# The content of <content_var> with <old> replaced by <new>, or a fatal error
# unless <old> occurs exactly once.
function(_kesta_juce_apply_mend content_var file change old new)
    set(content "${${content_var}}")
    string(FIND "${content}" "${old}" first)
    if(first EQUAL -1)
        message(FATAL_ERROR "JUCE mend \"${change}\" does not apply to ${file}: the text it replaces is not "
                            "in the file. This JUCE is not the one the mends were written for; check the "
                            "change against this JUCE's code and update cmake/juce_audio_plugin_client.mends.cmake.")
    endif()
    string(LENGTH "${old}" old_length)
    math(EXPR after "${first} + ${old_length}")
    string(SUBSTRING "${content}" 0 ${first} head)
    string(SUBSTRING "${content}" ${after} -1 tail)
    string(FIND "${tail}" "${old}" second)
    if(NOT second EQUAL -1)
        message(FATAL_ERROR "JUCE mend \"${change}\" does not apply to ${file}: the text it replaces occurs more "
                            "than once, so the change could land in the wrong place. Update "
                            "cmake/juce_audio_plugin_client.mends.cmake for this JUCE.")
    endif()
    set(${content_var} "${head}${new}${tail}" PARENT_SCOPE)
endfunction()

# Copies <module> from <from_dir> (a JUCE modules folder) to <to_dir>/<module>
# and applies every registered mend whose file lies in that module.
function(kesta_copy_mended_juce_module module from_dir to_dir)
    if(NOT EXISTS "${from_dir}/${module}/${module}.h")
        message(FATAL_ERROR "JUCE module ${module} not found in ${from_dir}")
    endif()
    get_property(count GLOBAL PROPERTY KESTA_JUCE_MEND_COUNT)
    if(NOT count)
        set(count 0)
    endif()

    # The mended files' contents, each read once and changed by every mend for it.
    set(mended_files "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            get_property(file GLOBAL PROPERTY KESTA_JUCE_MEND_${i}_FILE)
            if(NOT file MATCHES "^${module}/")
                continue()
            endif()
            string(MAKE_C_IDENTIFIER "${file}" key)
            if(NOT file IN_LIST mended_files)
                if(NOT EXISTS "${from_dir}/${file}")
                    get_property(change GLOBAL PROPERTY KESTA_JUCE_MEND_${i}_CHANGE)
                    message(FATAL_ERROR "JUCE mend \"${change}\" does not apply: ${from_dir}/${file} does not exist.")
                endif()
                # Mended with plain line ends; JUCE's own CRLF ends are put
                # back when the copy is written.
                file(READ "${from_dir}/${file}" content_${key})
                string(REPLACE "\r\n" "\n" content_${key} "${content_${key}}")
                list(APPEND mended_files "${file}")
            endif()
            get_property(change GLOBAL PROPERTY KESTA_JUCE_MEND_${i}_CHANGE)
            get_property(old GLOBAL PROPERTY KESTA_JUCE_MEND_${i}_OLD)
            get_property(new GLOBAL PROPERTY KESTA_JUCE_MEND_${i}_NEW)
            _kesta_juce_apply_mend(content_${key} "${from_dir}/${file}" "${change}" "${old}" "${new}")
        endforeach()
    endif()

    file(GLOB_RECURSE files LIST_DIRECTORIES FALSE RELATIVE "${from_dir}" "${from_dir}/${module}/*")
    foreach(file IN LISTS files)
        get_filename_component(folder "${to_dir}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        if(file IN_LIST mended_files)
            string(MAKE_C_IDENTIFIER "${file}" key)
            set(staged "${to_dir}/${file}.mended")
            file(READ "${from_dir}/${file}" head LIMIT 4096 HEX)
            if(head MATCHES "^(..)*0d0a")
                string(REPLACE "\n" "\r\n" content_${key} "${content_${key}}")
            endif()
            file(WRITE "${staged}" "${content_${key}}")
            file(COPY_FILE "${staged}" "${to_dir}/${file}" ONLY_IF_DIFFERENT)
            file(REMOVE "${staged}")
        else()
            file(COPY_FILE "${from_dir}/${file}" "${to_dir}/${file}" ONLY_IF_DIFFERENT)
        endif()
    endforeach()
endfunction()
