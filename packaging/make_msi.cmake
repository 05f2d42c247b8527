# Makes orvel-<version>.msi from the win32 build's installed tree: installs it
# into a staging folder, lists its files with wixl-heat (so the package holds
# exactly what cmake --install puts there), builds the package with wixl, and
# adds the PATH entry, which wixl has no element for, as the Windows
# Installer's own Environment table (Environment.idt). Makes nothing when the
# staged tree is the one the package already holds.
# Run as: cmake -DBUILD_DIR=dir -DSTAGE=dir -DMSI=file -DVERSION=x.y.z -DWIXL=wixl
#         -DWIXL_HEAT=wixl-heat -DMSIBUILD=msibuild -P make_msi.cmake
set(here ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/tree
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed (${rc})")
endif()
set(tree ${STAGE}/tree)
file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/*)
list(SORT files)

# The package's identity: the files, their contents, and its own sources.
set(signature "${VERSION}\n")
foreach(file IN LISTS files ITEMS ${here}/orvel.wxs ${here}/Environment.idt ${here}/make_msi.cmake)
  file(SHA256 ${file} sum)
  string(APPEND signature "${sum} ${file}\n")
endforeach()
string(REPLACE "${tree}/" "" signature "${signature}")
if(EXISTS ${MSI} AND EXISTS ${MSI}.signature)
  file(READ ${MSI}.signature made)
  if(made STREQUAL signature)
    return()
  endif()
endif()

if(NOT EXISTS ${tree}/bin/x64/orvel.dll)
  message(WARNING "orvel-${VERSION}.msi without the x64 files: build the win64 preset, then this one "
                  "again (scripts/build-all does)")
endif()
list(JOIN files "\n" listing)
file(WRITE ${STAGE}/files.txt "${listing}\n")
execute_process(COMMAND ${WIXL_HEAT} --prefix ${tree}/ --directory-ref INSTALLDIR
                        --component-group OrvelFiles --var var.SourceDir
                INPUT_FILE ${STAGE}/files.txt OUTPUT_FILE ${STAGE}/files.wxs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wixl-heat failed (${rc})")
endif()
# Uninstalling removes the files and the folders that hold files; the
# others (share\, share\doc\) only by a RemoveFile row of each, which wixl
# writes for the component's own folder only: one row per folder of the
# fragment, a folder before those above it.
file(READ ${STAGE}/files.wxs heat)
string(REGEX MATCHALL "<Directory Id=\"dir[0-9A-F]+\"" folders "${heat}")
list(REVERSE folders)
set(folder_rows)
foreach(folder IN LISTS folders)
  string(REGEX REPLACE "^<Directory Id=\"(dir[0-9A-F]+)\"$" "\\1" folder "${folder}")
  list(APPEND folder_rows -q "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) VALUES ('rm${folder}', 'PathAndFolders', '${folder}', 2)")
endforeach()
set(made ${STAGE}/orvel.msi)
# wixl takes file paths relative to the folder it runs in.
execute_process(COMMAND ${WIXL} -D Version=${VERSION} -D SourceDir=tree -o ${made}
                        ${here}/orvel.wxs ${STAGE}/files.wxs
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wixl failed (${rc})")
endif()
# The PATH entry's actions at their standard places in the sequence.
execute_process(COMMAND ${MSIBUILD} ${made} -i ${here}/Environment.idt
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  ${folder_rows}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${rc}) adding the PATH entry and the folders' removal")
endif()
file(RENAME ${made} ${MSI})
file(WRITE ${MSI}.signature "${signature}")
list(LENGTH files count)
message(STATUS "${MSI}: ${count} files")
