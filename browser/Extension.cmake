# The browser extension, ready to load: build/browser-extension/ (a folder Chromium's "Load
# unpacked" takes) and build/corvela-browser-extension.zip (the same files packed, which Firefox
# loads as a temporary add-on). Its Chromium id comes from the public key put in its manifest.
include(cmake/RenderIcon.cmake)
set(EXTENSION_OUT ${CMAKE_BINARY_DIR}/browser-extension)
set(EXTENSION_ZIP ${CMAKE_BINARY_DIR}/corvela-browser-extension.zip)

file(STRINGS browser/extension-key.pub.b64 CORVELA_EXTENSION_KEY)
string(JOIN "" CORVELA_EXTENSION_KEY ${CORVELA_EXTENSION_KEY})
set(CORVELA_EXTENSION_VERSION ${PROJECT_VERSION})
configure_file(browser/manifest.json.in ${EXTENSION_OUT}/manifest.json @ONLY)

set(EXTENSION_FILES manifest.json)
foreach(NAME background.js popup.html popup.js popup.css)
    configure_file(browser/${NAME} ${EXTENSION_OUT}/${NAME} COPYONLY)
    list(APPEND EXTENSION_FILES ${NAME})
endforeach()
set(EXTENSION_ICONS)
foreach(SIZE 16 32 48 128)
    corvela_render_png(${PROJECT_SOURCE_DIR}/data/icons/corvela.svg ${SIZE}
                       ${EXTENSION_OUT}/icons/${SIZE}.png)
    list(APPEND EXTENSION_ICONS ${EXTENSION_OUT}/icons/${SIZE}.png)
    list(APPEND EXTENSION_FILES icons/${SIZE}.png)
endforeach()

# Zip's entries carry no time of their own making: the sources' times stay.
add_custom_command(OUTPUT ${EXTENSION_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${EXTENSION_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${EXTENSION_ZIP} --format=zip ${EXTENSION_FILES}
    WORKING_DIRECTORY ${EXTENSION_OUT}
    DEPENDS ${EXTENSION_ICONS} ${EXTENSION_OUT}/manifest.json browser/background.js
            browser/popup.html browser/popup.js browser/popup.css
    VERBATIM)
add_custom_target(browser_extension ALL DEPENDS ${EXTENSION_ZIP})
