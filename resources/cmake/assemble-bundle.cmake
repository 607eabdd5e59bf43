# Brings <BUNDLE_DIR>/resources up to date with the source tree (see ../CMakeLists.txt).
# Inputs: SOURCE_DIR (resources/ of the source tree), BUNDLE_DIR, DEPS_DIR (holds node_modules
# from `npm ci`), NODE, GIT, GIT_TEMPLATES.
cmake_minimum_required(VERSION 3.25)

set(out ${BUNDLE_DIR}/resources)

# Paths that never come from the source tree: installed modules and what a local run produced.
set(generated_regex "(^|/)(node_modules|gui/dist|gui/src/generated)(/|$)")

# Makes the tree at `dest` an exact copy of `src`, leaving out generated paths (and keeping the
# ones already in `dest`). Unchanged files keep their timestamps and are not copied again.
function(sync_tree src dest)
  file(GLOB_RECURSE wanted RELATIVE ${src} LIST_DIRECTORIES false ${src}/*)
  list(FILTER wanted EXCLUDE REGEX ${generated_regex})
  file(GLOB_RECURSE present RELATIVE ${dest} LIST_DIRECTORIES false ${dest}/*)
  list(FILTER present EXCLUDE REGEX ${generated_regex})
  foreach(path IN LISTS present)
    if(NOT path IN_LIST wanted)
      file(REMOVE ${dest}/${path})
    endif()
  endforeach()
  foreach(path IN LISTS wanted)
    get_filename_component(dir ${dest}/${path} DIRECTORY)
    file(COPY ${src}/${path} DESTINATION ${dir})
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${out}/navo ${out}/overrides)
sync_tree(${SOURCE_DIR}/navo ${out}/navo)
sync_tree(${SOURCE_DIR}/overrides ${out}/overrides)

# node_modules: copied (not linked; the client's copier skips links) whenever npm ci ran again.
set(modules_stamp ${BUNDLE_DIR}/.navo-modules.stamp)
if(NOT EXISTS ${modules_stamp} OR NOT IS_DIRECTORY ${out}/navo/node_modules
   OR ${DEPS_DIR}/installed.stamp IS_NEWER_THAN ${modules_stamp})
  message(STATUS "Copying node_modules into the bundle")
  file(REMOVE_RECURSE ${out}/navo/node_modules)
  file(COPY ${DEPS_DIR}/node_modules DESTINATION ${out}/navo)
  file(TOUCH ${modules_stamp})
endif()

# vendor: this machine's node and git under their platform names.
function(link_to target link)
  get_filename_component(dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(REMOVE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()
link_to(${NODE} ${out}/vendor/node/node)
link_to(${GIT} ${out}/vendor/git/bin/git)
if(NOT IS_DIRECTORY ${GIT_TEMPLATES})
  message(FATAL_ERROR "git template directory not found: ${GIT_TEMPLATES}")
endif()
link_to(${GIT_TEMPLATES} ${out}/vendor/git/share/git-core/templates)
