# The build machine's own tools in a cross build: a Windows test program cannot run
# make-settings-db, so the fixtures it reads are written at build time by the build
# machine's. They are built from these same sources, as a small native build of the
# folders they need, inside this build folder.
#
# Sets QVU_HOST_MAKE_SETTINGS_DB and the target qvu_host_tools that makes it.
include(ExternalProject)

set(host_dir ${CMAKE_BINARY_DIR}/host)
set(QVU_HOST_MAKE_SETTINGS_DB ${host_dir}/bin/make-settings-db)
ExternalProject_Add(qvu_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CMAKE_GENERATOR Ninja
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVU_DIRS=support|data|tools -DQVU_JET_TEST_BOTH_ENGINES=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target make-settings-db
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QVU_HOST_MAKE_SETTINGS_DB}
  EXCLUDE_FROM_ALL ON)
