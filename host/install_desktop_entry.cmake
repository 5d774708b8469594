# Run by `cmake --install`: writes the desktop entry of the program installed under the prefix of
# this installation (which `cmake --install --prefix` may change) and installs it into
# <prefix>/share/applications. Set by the install rule: QUORBEL_DESKTOP_TEMPLATE, the entry's
# template, and QUORBEL_DESKTOP_STAGING, a folder of the build to write it in first.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/bin/quorbel")

# The desktop entry's string values escape a backslash as two; Exec also takes a percent sign as
# two (a single one starts a field code), and a path with characters other than these plain ones
# is quoted, with ", `, $ and \ escaped inside the quotes.
string(REPLACE "\\" "\\\\" try_exec "${program}")
string(REPLACE "%" "%%" exec "${program}")
if(NOT exec MATCHES "^[A-Za-z0-9_./+%-]+$")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
set(QUORBEL_DESKTOP_EXEC "${exec}")
set(QUORBEL_DESKTOP_TRY_EXEC "${try_exec}")

configure_file("${QUORBEL_DESKTOP_TEMPLATE}" "${QUORBEL_DESKTOP_STAGING}/app.quorbel.Quorbel.desktop" @ONLY)
file(INSTALL "${QUORBEL_DESKTOP_STAGING}/app.quorbel.Quorbel.desktop" DESTINATION "${prefix}/share/applications")
