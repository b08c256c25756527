# Renders the icon's drawing at one size, as a PNG: at build time, again when the drawing changes.
function(glyphwright_render_icon svg size png)
    get_filename_component(dir ${png} DIRECTORY)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png}
                ${svg}
        DEPENDS ${svg}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
endfunction()
