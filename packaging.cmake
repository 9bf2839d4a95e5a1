# Installed layout and packages.
#
#   Windows (.zip):   lirva.exe, the four plug-ins and the Qt runtime side by side, data\app.dll
#   Linux (.deb/.tar.gz): lib/tolvik/lirva, the plug-ins beside it, lib/tolvik/data/app.so; bin/lirva links to the
#                     program; a desktop menu entry and the icon in the icon theme.
#
# lirva finds everything relative to its own folder, so the folder can live anywhere.

if(WIN32)
  set(TOLVIK_INSTALL_DIR ".")
else()
  set(TOLVIK_INSTALL_DIR "lib/tolvik")
endif()

install(TARGETS lirva RUNTIME DESTINATION ${TOLVIK_INSTALL_DIR})
install(TARGETS app LIBRARY DESTINATION ${TOLVIK_INSTALL_DIR}/data RUNTIME DESTINATION ${TOLVIK_INSTALL_DIR}/data)
foreach(plugin ${TOLVIK_PLUGINS})
  install(TARGETS ${plugin}_plugin LIBRARY DESTINATION ${TOLVIK_INSTALL_DIR} RUNTIME DESTINATION ${TOLVIK_INSTALL_DIR})
endforeach()
# The command-line companion: on the PATH on Linux, beside the program on Windows.
if(WIN32)
  install(TARGETS tolvik RUNTIME DESTINATION ${TOLVIK_INSTALL_DIR})
else()
  install(TARGETS tolvik RUNTIME DESTINATION bin)
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # tools/build-windows lays out Qt and the compiler's runtime itself: there is no windeployqt for this machine.
elseif(WIN32)
  # windeployqt copies the Qt libraries and platform plug-ins the program and the application library need.
  find_program(TOLVIK_WINDEPLOYQT windeployqt HINTS "${TOLVIK_QT_BIN_DIR}")
  if(TOLVIK_WINDEPLOYQT)
    install(CODE "execute_process(COMMAND \"${TOLVIK_WINDEPLOYQT}\" --no-translations --no-compiler-runtime
                    --dir \"\${CMAKE_INSTALL_PREFIX}\" \"\${CMAKE_INSTALL_PREFIX}/lirva.exe\"
                    \"\${CMAKE_INSTALL_PREFIX}/data/app.dll\" COMMAND_ERROR_IS_FATAL ANY)")
  else()
    message(WARNING "windeployqt not found: the installed program will lack the Qt libraries")
  endif()
  include(InstallRequiredSystemLibraries)
else()
  # bin/lirva is a relative link, so it works under any prefix; Qt finds the real folder through /proc/self/exe.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-link)
  file(CREATE_LINK ../${TOLVIK_INSTALL_DIR}/lirva ${CMAKE_BINARY_DIR}/install-link/lirva SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-link/lirva DESTINATION bin)
  install(FILES host/resources/tolvik.desktop DESTINATION share/applications)
  install(DIRECTORY ${TOLVIK_ICON_DIR}/hicolor DESTINATION share/icons)
endif()

set(CPACK_PACKAGE_NAME "tolvik")
set(CPACK_PACKAGE_VENDOR "Толвик")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Толвик: сроки по охране труда в небольшой организации")
set(CPACK_PACKAGE_DESCRIPTION "Сроки медосмотров, обучений, инструктажей и выдачи СИЗ по каждому сотруднику, \
с отчётами для проверяющего и клиники. Все данные хранятся на этом компьютере.")
set(CPACK_PACKAGE_CONTACT "${TOLVIK_SUPPORT_EMAIL}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tolvik")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "tolvik-${PROJECT_VERSION}-windows")
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "tolvik-${PROJECT_VERSION}-linux")
  set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
  set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The libraries come from shlibdeps; Qt's platform plug-ins (xcb, wayland) are a separate package it cannot see.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # lp prints, xdg-open opens files and addresses.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, xdg-utils")
endif()
include(CPack)
