# Compiles the page scripts into the program, so that it never reads a script file at run
# time: each script gets the shared names of names.cmake filled in ("@NAME@") when the build
# is configured, and cmake/BrivanEmbed.cmake compiles the filled copies in, one constant
# `<stem>_js` of embedded_scripts.hpp each.
#   embed_page_scripts(OUTPUT <file.cpp> FILLED_DIR <folder> SCRIPTS <a.js> <b.js> ...)
include(BrivanEmbed)

function(embed_page_scripts)
    cmake_parse_arguments(S "" "OUTPUT;FILLED_DIR" "SCRIPTS" ${ARGN})
    set(files "")
    foreach(script ${S_SCRIPTS})
        get_filename_component(stem ${script} NAME_WE)
        file(READ ${script} source)
        # A name the scripts use but names.cmake does not define would be filled in empty.
        string(REGEX MATCHALL "@[A-Za-z_][A-Za-z0-9_]*@" used "${source}")
        foreach(reference ${used})
            string(REPLACE "@" "" name ${reference})
            if(NOT DEFINED ${name})
                message(FATAL_ERROR "${script}: ${reference} is not a bridge name of names.cmake")
            endif()
        endforeach()
        configure_file(${script} ${S_FILLED_DIR}/${stem}.js @ONLY)
        list(APPEND files ${stem}_js ${S_FILLED_DIR}/${stem}.js)
    endforeach()
    brivan_embed(OUTPUT ${S_OUTPUT} NAMESPACE platform::bridge::embedded
        INCLUDE bridge/embedded_scripts.hpp TEXT FILES ${files}
        DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
endfunction()
