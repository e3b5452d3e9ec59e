# The interface is built by npm (frontend/build.mjs) into frontend/build, which
# the launcher embeds. scripts/test.sh and scripts/run.sh build it before they
# configure; a plain configure of a fresh clone builds it here once so the
# launcher never embeds an empty interface.
function(herald_ensure_frontend ui_dir)
  if(EXISTS "${ui_dir}/index.html")
    return()
  endif()
  set(frontend "${PROJECT_SOURCE_DIR}/frontend")
  if(NOT ui_dir STREQUAL "${frontend}/build")
    message(FATAL_ERROR "HERALD_UI_DIR (${ui_dir}) holds no index.html")
  endif()
  find_program(HERALD_NPM npm)
  if(NOT HERALD_NPM)
    message(FATAL_ERROR "The interface is not built and npm is missing: run scripts/install-deps.sh")
  endif()
  message(STATUS "Building the interface (npm ci && npm run build in frontend/)")
  if(NOT EXISTS "${frontend}/node_modules")
    execute_process(COMMAND "${HERALD_NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${frontend}"
                    RESULT_VARIABLE ci_result)
    if(NOT ci_result EQUAL 0)
      message(FATAL_ERROR "npm ci failed in frontend/")
    endif()
  endif()
  execute_process(COMMAND "${HERALD_NPM}" run build WORKING_DIRECTORY "${frontend}"
                  RESULT_VARIABLE build_result)
  if(NOT build_result EQUAL 0)
    message(FATAL_ERROR "The interface build failed (npm run build in frontend/)")
  endif()
endfunction()
