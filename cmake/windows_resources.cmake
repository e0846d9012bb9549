# The resources of the Windows programs: the manifest (per-monitor DPI
# awareness, Common Controls 6, the supported systems, long paths), the
# icon made from src/app/notepics.svg in 16, 24, 32, 48, 64 and 256 pixels
# (rsvg-convert and icotool), and the version information from the
# project's version. Included once, from src/app.
#
#   include(windows_resources)
#   notepics_add_windows_resources(notepics)   # any WIN32 executable target

find_program(NOTEPICS_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(NOTEPICS_ICOTOOL icotool REQUIRED)
enable_language(RC)

set(_notepics_resource_dir ${PROJECT_BINARY_DIR}/windows-resources)
set(NOTEPICS_ICON_FILE ${_notepics_resource_dir}/notepics.ico)
set(NOTEPICS_MANIFEST_FILE ${_notepics_resource_dir}/notepics.manifest)
set(NOTEPICS_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," NOTEPICS_VERSION_COMMAS ${NOTEPICS_FILE_VERSION})

set(_notepics_icon_svg ${PROJECT_SOURCE_DIR}/src/app/notepics.svg)
set(_notepics_icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${_notepics_resource_dir}/notepics-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${NOTEPICS_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
            --output ${png} ${_notepics_icon_svg}
    DEPENDS ${_notepics_icon_svg}
    COMMENT "Drawing the ${size}-pixel icon" VERBATIM)
  list(APPEND _notepics_icon_pngs ${png})
endforeach()
# The 256-pixel image stays PNG inside the icon (--raw), as Windows expects.
list(POP_BACK _notepics_icon_pngs _notepics_icon_large)
add_custom_command(OUTPUT ${NOTEPICS_ICON_FILE}
  COMMAND ${NOTEPICS_ICOTOOL} --create --output=${NOTEPICS_ICON_FILE} ${_notepics_icon_pngs}
          --raw=${_notepics_icon_large}
  DEPENDS ${_notepics_icon_pngs} ${_notepics_icon_large}
  COMMENT "Making notepics.ico" VERBATIM)
add_custom_target(notepics_icon DEPENDS ${NOTEPICS_ICON_FILE})

configure_file(${PROJECT_SOURCE_DIR}/src/app/notepics.manifest ${NOTEPICS_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/app/notepics.rc.in
               ${_notepics_resource_dir}/notepics.rc @ONLY)

# Compiled once, apart from notepics_options (whose compiler flags windres
# does not take), and linked into every program that calls the function.
add_library(notepics_windows_resources OBJECT ${_notepics_resource_dir}/notepics.rc)
set_property(SOURCE ${_notepics_resource_dir}/notepics.rc APPEND PROPERTY
  OBJECT_DEPENDS ${NOTEPICS_ICON_FILE} ${NOTEPICS_MANIFEST_FILE})
target_include_directories(notepics_windows_resources PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(notepics_windows_resources notepics_icon)

function(notepics_add_windows_resources target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:notepics_windows_resources>)
endfunction()
