# Packages: a .deb with the programs, their man pages and the Debian documentation files on
# Linux; on Windows a .zip with the programs and the Windows guide, LISEZMOI.txt in French and
# README.txt in English, and an installer (.msi) with the same.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME plomtrix)
set(CPACK_PACKAGE_VENDOR "Plomtrix")
set(CPACK_PACKAGE_CONTACT "Plomtrix maintainers <maintainers@plomtrix.invalid>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The guide's sources, doc/windows/*.txt, as texts Notepad opens as they are.
  set(windows_guides)
  foreach(guide LISEZMOI.txt README.txt)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${guide}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/windows_guide.sh ${PROJECT_SOURCE_DIR}/doc/windows/${guide}
        ${PROJECT_BINARY_DIR}/${guide}
      DEPENDS doc/windows/${guide} cmake/windows_guide.sh
      VERBATIM)
    list(APPEND windows_guides ${PROJECT_BINARY_DIR}/${guide})
  endforeach()
  add_custom_target(windows_guides ALL DEPENDS ${windows_guides})
  install(TARGETS Plomtrix Plomtrix-decode Plomtrix-explorer RUNTIME DESTINATION .)
  install(FILES ${windows_guides} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  # The files at the zip's top: unpacked into a folder, they lie in it, not in one more.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The programs staged for the zip, stripped, are signed there when a certificate is given.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sign_staged.cmake)
  set(CPACK_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sign_windows.sh)
  include(CPack)
  # Built on Linux with Debian's msitools.
  set(installer ${PROJECT_BINARY_DIR}/plomtrix-${PROJECT_VERSION}-x64.msi)
  add_custom_command(OUTPUT ${installer}
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/windows_installer.sh ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}
      ${PROJECT_SOURCE_DIR} ${installer} ${CMAKE_STRIP}
    DEPENDS Plomtrix Plomtrix-decode Plomtrix-explorer ${windows_guides} src/windows/installer.wxs
      src/windows/installer_dialogs.tables cmake/windows_installer.sh cmake/sign_windows.sh
    VERBATIM)
  add_custom_target(installer DEPENDS ${installer})
  return()
endif()

# Debian wants the man page and the changelog compressed, reproducibly (no name, no time).
set(packaged_docs ${PROJECT_BINARY_DIR}/packaged_docs)
set(man_pages ${packaged_docs}/Plomtrix.1.gz ${packaged_docs}/Plomtrix-decode.1.gz)
add_custom_command(
  OUTPUT ${man_pages} ${packaged_docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaged_docs}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/Plomtrix.1 > ${packaged_docs}/Plomtrix.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/Plomtrix-decode.1 > ${packaged_docs}/Plomtrix-decode.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/debian/changelog > ${packaged_docs}/changelog.gz
  DEPENDS doc/Plomtrix.1 doc/Plomtrix-decode.1 doc/debian/changelog
  VERBATIM)
add_custom_target(packaged_docs ALL DEPENDS ${man_pages} ${packaged_docs}/changelog.gz)

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/plomtrix)
# Folders made by the install are 0755 whatever the umask (Debian 13 gives a login 0002).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
install(TARGETS Plomtrix Plomtrix-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaged_docs}/changelog.gz doc/debian/copyright DESTINATION ${doc_dir})
install(FILES doc/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME plomtrix)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Statically linked: the package depends on no library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# In the package only: the compiler's and the C library's notes are of no use in an installed
# program.
set(CPACK_PACKAGE_PROGRAMS ${CMAKE_INSTALL_BINDIR}/Plomtrix ${CMAKE_INSTALL_BINDIR}/Plomtrix-decode)
set(CPACK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_notes.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The project's description is the synopsis; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plomtrix reads a file (an icon, a certificate, a small library) and writes a
text file holding one declaration statement of a French-keyword application
language: a string variable whose value is every byte of the file as two
upper-case hexadecimal digits, separated by commas, 20 bytes to a line, with
CR LF line ends. Pasted into an application's source, it carries the file
inside the source code. Plomtrix-decode reads such a declaration back, even
from a source file re-saved by an editor, and writes the bytes it spells.")
include(CPack)
