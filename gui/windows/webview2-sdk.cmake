# The web view's SDK for the Windows desktop program, restored at configure
# time into <build>/webview2-sdk by the machine's .NET client from the
# restore-only project beside this file (the one place its version is named).
#
# velto_webview2_sdk(OUT_READY OUT_WHY): OUT_READY is TRUE when the headers and
# the loader are at hand; then these are set in the caller's scope:
#   VELTO_WEBVIEW2_INCLUDE_DIRS  the SDK's headers and the build's fixes for them
#   VELTO_WEBVIEW2_INCLUDE_DIR   the SDK's own header folder
#   VELTO_WEBVIEW2_LOADER        the loader, WebView2Loader.dll (64-bit)
#   VELTO_WEBVIEW2_LICENSE       the SDK's licence, whose notice goes with the loader
#   VELTO_WEBVIEW2_VERSION       the pinned version
#   VELTO_WEBVIEW2_TARGET_VERSION the runtime version that SDK was made for
# Otherwise OUT_WHY says in a few words what could not be had.
function(velto_webview2_sdk out_ready out_why)
  set(${out_ready} FALSE PARENT_SCOPE)
  set(project_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/webview2-sdk.csproj)
  file(READ ${project_file} project_text)
  string(REGEX MATCH "Include=\"Microsoft\\.Web\\.WebView2\" Version=\"\\[([0-9.]+)\\]\"" pinned "${project_text}")
  set(version ${CMAKE_MATCH_1})
  if(NOT version)
    message(FATAL_ERROR "${project_file} pins no version of the web view's SDK")
  endif()

  set(root ${CMAKE_BINARY_DIR}/webview2-sdk)
  set(package ${root}/packages/microsoft.web.webview2/${version})
  set(include_dir ${package}/build/native/include)
  set(loader ${package}/build/native/x64/WebView2Loader.dll)
  set(license ${package}/LICENSE.txt)

  if(NOT EXISTS ${include_dir}/WebView2.h OR NOT EXISTS ${loader} OR NOT EXISTS ${license})
    find_program(VELTO_DOTNET dotnet)
    if(NOT VELTO_DOTNET)
      set(${out_why} "the .NET client (dotnet) is not installed" PARENT_SCOPE)
      return()
    endif()
    # The project is restored where it is copied, so that everything the
    # restore writes stays in the build folder.
    configure_file(${project_file} ${root}/webview2-sdk.csproj COPYONLY)
    message(STATUS "Restoring the web view's SDK ${version} with ${VELTO_DOTNET}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              ${VELTO_DOTNET} restore webview2-sdk.csproj --packages packages --verbosity quiet
      WORKING_DIRECTORY ${root}
      RESULT_VARIABLE status
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output
      TIMEOUT 600)
    if(NOT status EQUAL 0 OR NOT EXISTS ${include_dir}/WebView2.h OR NOT EXISTS ${loader} OR NOT EXISTS ${license})
      string(REGEX REPLACE "[\r\n]+" " " output "${output}")
      string(STRIP "${output}" output)
      string(SUBSTRING "${output}" 0 300 output)
      set(${out_why} "the package Microsoft.Web.WebView2 ${version} could not be restored (${status}: ${output})"
          PARENT_SCOPE)
      return()
    endif()
  endif()

  # The SDK's header includes "EventToken.h"; mingw-w64 spells it in lower
  # case, which matters on a case-sensitive file system. A forwarding header
  # of that name fixes it without touching the restored copy.
  set(fixes ${root}/include-fixes)
  file(MAKE_DIRECTORY ${fixes})
  file(CONFIGURE OUTPUT ${fixes}/EventToken.h CONTENT "#include <eventtoken.h>\n")

  set(VELTO_WEBVIEW2_INCLUDE_DIRS ${include_dir} ${fixes} PARENT_SCOPE)
  set(VELTO_WEBVIEW2_INCLUDE_DIR ${include_dir} PARENT_SCOPE)
  # The runtime version the SDK was made for, which the environment's options
  # name to the loader.
  file(STRINGS ${include_dir}/WebView2EnvironmentOptions.h target_line
       REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
  if(NOT target_line MATCHES "L\"([0-9.]+)\"")
    set(${out_why} "the SDK's headers name no target runtime version" PARENT_SCOPE)
    return()
  endif()
  set(VELTO_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(VELTO_WEBVIEW2_LOADER ${loader} PARENT_SCOPE)
  set(VELTO_WEBVIEW2_LICENSE ${license} PARENT_SCOPE)
  set(VELTO_WEBVIEW2_VERSION ${version} PARENT_SCOPE)
  set(${out_ready} TRUE PARENT_SCOPE)
endfunction()
