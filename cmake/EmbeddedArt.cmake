# Images that the executable carries itself, rendered from bundle/art/ at build
# time, so that the plug-in can send them without the bundle's image files.
#
#   hushkey_embedded_art(<output.cpp> <name> <svg> <size> [<name> <svg> <size> ...])
#
# writes <output.cpp>, which defines the table that Sources/plugin/EmbeddedArt.cpp
# reads: each name with its PNG bytes, <size> pixels square.
find_program(HUSHKEY_RSVG_CONVERT rsvg-convert)
if(NOT HUSHKEY_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing (Debian package librsvg2-bin)")
endif()

function(hushkey_embedded_art output)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/embedded-art)
  set(names)
  set(pngs)
  set(arguments ${ARGN})
  while(arguments)
    list(POP_FRONT arguments name svg size)
    set(png ${folder}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${HUSHKEY_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering ${name} (${size} px)"
      VERBATIM)
    list(APPEND names ${name})
    list(APPEND pngs ${png})
  endwhile()
  string(REPLACE ";" "," name_list "${names}")
  string(REPLACE ";" "," png_list "${pngs}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DNAMES=${name_list}" "-DPNGS=${png_list}"
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteEmbeddedArt.cmake
    DEPENDS ${pngs} ${PROJECT_SOURCE_DIR}/cmake/WriteEmbeddedArt.cmake
    VERBATIM)
endfunction()
