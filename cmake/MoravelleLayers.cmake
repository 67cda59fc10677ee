# Helpers for the layer libraries: common -> platform -> vault -> credentials -> services -> app -> features.

# moravelle_expose(target folder): makes the headers of src/<folder> reachable as "<folder>/..." by
# `target` and by whatever links it, and by nothing else. Each layer's folder (and each folder of a
# layer built as a library per folder, such as "platform/keychain") gets an include root of its
# own, so an include that points up the layers, or into a folder whose library the target does not
# link, fails to compile.
function(moravelle_expose target folder)
    moravelle_include_root(root ${folder})
    set(link ${root}/${folder})
    # A folder inside a layer (services/link, platform/keychain) gets its parent folder made first.
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# moravelle_include_root(variable folder): the include root that moravelle_expose makes for
# src/<folder>, for our shared modules, which include their folder's headers without linking it.
function(moravelle_include_root variable folder)
    set(${variable} ${PROJECT_BINARY_DIR}/layers/${folder} PARENT_SCOPE)
endfunction()

# moravelle_precompiled_core(target): compiles `target` with the Qt Core and standard headers
# precompiled once (moravelle_core_headers, src/CMakeLists.txt), in place of parsing them again in
# each of its batches. For the layer libraries, which build with the same flags (not the tests,
# built without optimising); a target whose other libraries define macros of their own
# (libsecret's -pthread defines _REENTRANT) cannot use it.
function(moravelle_precompiled_core target)
    target_precompile_headers(${target} REUSE_FROM moravelle_core_headers)
    # Loading the header costs more than compiling AUTOMOC's file when that holds nothing, which
    # it does where no header of the target declares a Q_OBJECT.
    get_target_property(sources ${target} SOURCES)
    get_target_property(home ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${home} OUTPUT_VARIABLE path)
        cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
        if(EXISTS ${header})
            file(STRINGS ${header} declared REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
            if(declared)
                return()
            endif()
        endif()
    endforeach()
    get_target_property(build ${target} BINARY_DIR)
    set_source_files_properties(${build}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# moravelle_batch_by_folder(target [ONE_BATCH] [SUBTREES folder...]): with unity builds on, compiles
# each folder's sources of `target` as one batch. A file then shares its batch only with its
# neighbours, whose file-local names it must not repeat, and adding a file elsewhere never changes
# its batch. ONE_BATCH puts all of `target` in one batch, for targets whose folders hold a file or
# two each. SUBTREES names folders (relative to the target's own) whose parts, the folders inside
# them, share their batch: a folder split into parts costs no more batches than it did whole.
function(moravelle_batch_by_folder target)
    cmake_parse_arguments(ARG "ONE_BATCH" "" "SUBTREES" ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(home ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        if(ARG_ONE_BATCH)
            set(group ${target})
        else()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${home} NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(GET path PARENT_PATH folder)
            foreach(subtree IN LISTS ARG_SUBTREES)
                cmake_path(ABSOLUTE_PATH subtree BASE_DIRECTORY ${home} NORMALIZE OUTPUT_VARIABLE root)
                cmake_path(IS_PREFIX root ${folder} NORMALIZE inside)
                if(inside)
                    set(folder ${root})
                endif()
            endforeach()
            cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            string(REPLACE "/" "_" group "${folder}")
        endif()
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()
