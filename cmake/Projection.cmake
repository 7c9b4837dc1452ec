# Generates the projection headers of a set of definition files, and optionally an activation
# table, into ${ORV_GENERATED_DIR}.
#
# orv_projection(<target> IDL <files> [REFERENCE <files>] [TABLE <cpp> SYMBOL <name> [ORDER <list>]])
# defines an INTERFACE library <target> that carries the generated include directory and a
# dependency on the generation step; TABLE names a generated source to compile.
set(ORV_IDLGEN ${PROJECT_SOURCE_DIR}/tools/idlgen/idlgen.py)
set(ORV_IDLGEN_SOURCES ${ORV_IDLGEN} ${PROJECT_SOURCE_DIR}/tools/idlgen/idl.py ${PROJECT_SOURCE_DIR}/tools/idlgen/emit.py)

function(orv_projection target)
  cmake_parse_arguments(P "" "TABLE;SYMBOL;ORDER" "IDL;REFERENCE" ${ARGN})
  set(outputs)
  foreach(idl IN LISTS P_IDL)
    # A definition file written into the build tree (the effects') keeps the path it stands for.
    cmake_path(IS_PREFIX ORV_GENERATED_DIR ${idl} NORMALIZE generated)
    if(generated)
      file(RELATIVE_PATH rel ${ORV_GENERATED_DIR} ${idl})
    else()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${idl})
    endif()
    string(REGEX REPLACE "\\.idl$" "" stem ${rel})
    list(APPEND outputs ${ORV_GENERATED_DIR}/${stem}.g.h ${ORV_GENERATED_DIR}/${stem}.decl.g.h)
  endforeach()
  set(args --root ${ORV_GENERATED_DIR} ${PROJECT_SOURCE_DIR} --out ${ORV_GENERATED_DIR})
  if(P_REFERENCE)
    list(APPEND args --reference ${P_REFERENCE})
  endif()
  set(depends ${P_IDL} ${P_REFERENCE} ${ORV_IDLGEN_SOURCES})
  if(P_TABLE)
    list(APPEND outputs ${P_TABLE})
    list(APPEND args --table ${P_TABLE} --table-symbol ${P_SYMBOL})
    if(P_ORDER)
      list(APPEND args --table-order ${P_ORDER})
      list(APPEND depends ${P_ORDER})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${ORV_IDLGEN} ${args} -- ${P_IDL}
    DEPENDS ${depends}
    COMMENT "Generating projection ${target}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${outputs})
  # The effects' definition file is written into the build tree by platform_effects_generate;
  # make cannot follow a file made in another folder, so the target orders it.
  if(TARGET platform_effects_generate)
    add_dependencies(${target}_generate platform_effects_generate)
  endif()
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} INTERFACE ${ORV_GENERATED_DIR} ${PROJECT_SOURCE_DIR})
endfunction()
