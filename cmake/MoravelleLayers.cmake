# Helpers for the layer libraries: common -> platform -> vault -> credentials -> services -> app -> features.

# moravelle_expose(target folder): makes the headers of src/<folder> reachable as "<folder>/..." by
# `target` and by whatever links it, and by nothing else. Each layer's folder gets an include root
# of its own, so an include that points up the layers fails to compile.
function(moravelle_expose target folder)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    set(link ${root}/${folder})
    # A folder inside a layer (services/link) gets its parent folder made first.
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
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
