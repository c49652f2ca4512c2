# corvela_render_png(SVG SIZE PNG): a build rule drawing the SVG as a SIZE x SIZE bitmap.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
function(corvela_render_png SVG SIZE PNG)
    get_filename_component(FOLDER ${PNG} DIRECTORY)
    add_custom_command(OUTPUT ${PNG}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${FOLDER}
        COMMAND ${RSVG_CONVERT} -w ${SIZE} -h ${SIZE} -o ${PNG} ${SVG}
        DEPENDS ${SVG} VERBATIM)
endfunction()
