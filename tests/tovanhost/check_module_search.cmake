# Where tovanhost finds its module without --module: a copy of the program
# is put in the layouts a user meets (beside the module, installed with
# the module under ../lib/tovanmod/, alone) and asked which file it
# loaded.  The script that runs this one sets:
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   tovanhost  the built program
#   module     the built module
#   work       a folder of the test's own
#   windows    TRUE for the Windows build, whose installation keeps the DLL beside the program

get_filename_component(program_name "${tovanhost}" NAME)
get_filename_component(module_name "${module}" NAME)
file(REMOVE_RECURSE "${work}")

set(failures "")
# run(LAYOUT PROGRAM EXIT REGEX [ENV var=value]): runs PROGRAM info and
# checks its exit status and that its output matches REGEX.
function(run layout program expect_exit regex)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${emulator} ${program} info
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expect_exit OR NOT "${out}${err}" MATCHES "${regex}")
    string(APPEND failures "${layout}: exit ${status} (expected ${expect_exit}), output not matching '${regex}':\n${out}${err}\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

# Beside the program, as in a release archive.
file(COPY "${tovanhost}" "${module}" DESTINATION "${work}/beside")
run(beside "${work}/beside/${program_name}" 0 "file: +[^\n]*beside[/\\\\]${module_name}\n")

# Installed: the program in bin/, the module in lib/tovanmod/.
if(NOT windows)
  file(COPY "${tovanhost}" DESTINATION "${work}/installed/bin")
  file(COPY "${module}" DESTINATION "${work}/installed/lib/tovanmod")
  run(installed "${work}/installed/bin/${program_name}" 0 "file: +${work}/installed/lib/tovanmod/${module_name}\n")
endif()

# Alone: nothing found, and the message says where it looked and what to do.
file(COPY "${tovanhost}" DESTINATION "${work}/alone")
# On Windows the variable is set as cmd.exe sets one.
if(windows)
  set(set_variable "set ")
endif()
run(alone "${work}/alone/${program_name}" 3
  "^tovanhost: no module found; give one with --module PATH or ${set_variable}TOVANMOD_MODULE=PATH \\(looked at [^\n]*alone")

# The environment names it, wherever the program is.
run(environment "${work}/alone/${program_name}" 0 "file: +${module}\n" "TOVANMOD_MODULE=${module}")
run(environment_missing "${work}/alone/${program_name}" 3 "tovanhost: cannot load module '${work}/none${module_name}'"
  "TOVANMOD_MODULE=${work}/none${module_name}")

# Two candidates at once, where the order decides: the environment before
# the program's folder, the program's folder before the installed layout,
# the installed layout before the build tree's module (found from the
# program's folder by the same relative path as from the built program).
get_filename_component(program_dir "${tovanhost}" DIRECTORY)
file(RELATIVE_PATH build_tree_module "${program_dir}" "${module}")
get_filename_component(build_tree_dir "${build_tree_module}" DIRECTORY)
file(COPY "${tovanhost}" "${module}" DESTINATION "${work}/env_and_beside")
file(COPY "${module}" DESTINATION "${work}/alone/other")
run(environment_before_beside "${work}/env_and_beside/${program_name}" 0 "file: +${work}/alone/other/${module_name}\n"
  "TOVANMOD_MODULE=${work}/alone/other/${module_name}")
file(COPY "${tovanhost}" "${module}" DESTINATION "${work}/beside_and_build_tree/bin")
file(COPY "${module}" DESTINATION "${work}/beside_and_build_tree/bin/${build_tree_dir}")
run(beside_before_build_tree "${work}/beside_and_build_tree/bin/${program_name}" 0
  "file: +[^\n]*beside_and_build_tree[/\\\\]bin[/\\\\]${module_name}\n")
if(NOT windows)
  file(COPY "${tovanhost}" "${module}" DESTINATION "${work}/beside_and_installed/bin")
  file(COPY "${module}" DESTINATION "${work}/beside_and_installed/lib/tovanmod")
  run(beside_before_installed "${work}/beside_and_installed/bin/${program_name}" 0
    "file: +${work}/beside_and_installed/bin/${module_name}\n")
  file(COPY "${tovanhost}" DESTINATION "${work}/installed_and_build_tree/bin")
  file(COPY "${module}" DESTINATION "${work}/installed_and_build_tree/lib/tovanmod")
  file(COPY "${module}" DESTINATION "${work}/installed_and_build_tree/bin/${build_tree_dir}")
  run(installed_before_build_tree "${work}/installed_and_build_tree/bin/${program_name}" 0
    "file: +${work}/installed_and_build_tree/lib/tovanmod/${module_name}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
