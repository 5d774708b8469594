# The interface message catalogue. Its texts are data (assets/l10n/app_<locale>.arb); a host tool
# (tools/l10n_generator) checks them and writes the C++ catalogue into the build tree at
# ${PROJECT_BINARY_DIR}/generated/product/l10n/generated/. A fault in the data fails the build.
#
# Included from product/CMakeLists.txt; quorbel_l10n_add_to(<target>) compiles the catalogue into it.

set(QUORBEL_L10N_DATA_DIR ${PROJECT_SOURCE_DIR}/assets/l10n)
set(QUORBEL_L10N_GENERATED_ROOT ${PROJECT_BINARY_DIR}/generated)
set(QUORBEL_L10N_GENERATED_DIR ${QUORBEL_L10N_GENERATED_ROOT}/product/l10n/generated)

# The data model, parser, checker and code writer: shared by the generator and the catalogue tests.
file(GLOB QUORBEL_L10N_TOOL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/l10n_generator/*.cpp ${PROJECT_SOURCE_DIR}/tools/l10n_generator/*.h)
list(FILTER QUORBEL_L10N_TOOL_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(quorbel_l10n_catalogue STATIC ${QUORBEL_L10N_TOOL_SOURCES})
quorbel_warnings(quorbel_l10n_catalogue)
set_target_properties(quorbel_l10n_catalogue PROPERTIES AUTOMOC OFF)
target_include_directories(quorbel_l10n_catalogue PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quorbel_l10n_catalogue PUBLIC nlohmann_json::nlohmann_json ICU::uc ICU::i18n)

add_executable(quorbel_l10n_generator ${PROJECT_SOURCE_DIR}/tools/l10n_generator/main.cpp)
quorbel_warnings(quorbel_l10n_generator)
set_target_properties(quorbel_l10n_generator PROPERTIES AUTOMOC OFF)
target_link_libraries(quorbel_l10n_generator PRIVATE quorbel_l10n_catalogue)

set(QUORBEL_L10N_LANGUAGES cs da de el en es fi fr hi hr hu id it ja ko ms nb nl pl pt ro ru sk sv th tr uk vi zh)
set(QUORBEL_L10N_GENERATED_SOURCES
  ${QUORBEL_L10N_GENERATED_DIR}/app_localizations.h
  ${QUORBEL_L10N_GENERATED_DIR}/app_localizations.cpp
  ${QUORBEL_L10N_GENERATED_DIR}/app_localizations_members.h)
foreach(language IN LISTS QUORBEL_L10N_LANGUAGES)
  list(APPEND QUORBEL_L10N_GENERATED_SOURCES
    ${QUORBEL_L10N_GENERATED_DIR}/app_localizations_${language}.h
    ${QUORBEL_L10N_GENERATED_DIR}/app_localizations_${language}.cpp)
endforeach()

file(GLOB QUORBEL_L10N_DATA CONFIGURE_DEPENDS ${QUORBEL_L10N_DATA_DIR}/*.arb)
set(QUORBEL_L10N_STAMP ${QUORBEL_L10N_GENERATED_DIR}/catalogue.stamp)
# The generator rewrites only the files whose text changes, so a data edit recompiles only the
# locales it touches; the stamp records that the generator ran.
add_custom_command(
  OUTPUT ${QUORBEL_L10N_STAMP}
  BYPRODUCTS ${QUORBEL_L10N_GENERATED_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:quorbel_l10n_generator> --data ${QUORBEL_L10N_DATA_DIR} --out ${QUORBEL_L10N_GENERATED_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORBEL_L10N_STAMP}
  DEPENDS quorbel_l10n_generator ${QUORBEL_L10N_DATA}
  COMMENT "Generating the message catalogue from assets/l10n"
  VERBATIM)
set_source_files_properties(${QUORBEL_L10N_GENERATED_SOURCES} ${QUORBEL_L10N_STAMP} PROPERTIES
  GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON SKIP_AUTORCC ON)

function(quorbel_l10n_add_to target)
  target_sources(${target} PRIVATE ${QUORBEL_L10N_GENERATED_SOURCES} ${QUORBEL_L10N_STAMP})
  target_include_directories(${target} PUBLIC ${QUORBEL_L10N_GENERATED_ROOT})
endfunction()

# The catalogue tests read the data and run the checker, so their executable (made later, in
# tests/) also links the tool library.
function(quorbel_l10n_link_tests data_dir)
  if(TARGET product_l10n_tests)
    target_link_libraries(product_l10n_tests PRIVATE quorbel_l10n_catalogue)
    target_compile_definitions(product_l10n_tests PRIVATE QUORBEL_L10N_DATA_DIR="${data_dir}")
  endif()
endfunction()
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL quorbel_l10n_link_tests [[${QUORBEL_L10N_DATA_DIR}]])")
