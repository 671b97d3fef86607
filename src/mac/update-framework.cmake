# The update framework shipped in the application bundle. Included by the configure, which refuses a
# framework the program cannot ship; run by every build as a script,
#   cmake -DFRAMEWORK=PATH -DRECORD=FILE -P update-framework.cmake
# which checks the framework again and rewrites RECORD only when the framework is another: a new
# release unpacked over the old keeps the archive's dates, often older than the last build, so a
# comparison of dates would miss it.

# Stops with a message naming what is wrong unless FRAMEWORK is a Sparkle.framework of the 2.x
# layout, 2.2 or later.
function(nk_check_update_framework framework)
  if(NOT IS_DIRECTORY "${framework}" OR NOT framework MATCHES "/Sparkle\\.framework/?$")
    message(FATAL_ERROR "NK_UPDATE_FRAMEWORK must name an existing Sparkle.framework folder, not ${framework}")
  endif()
  # 1.x keeps Autoupdate elsewhere: its nested code would go unsigned for notarization, and the
  # program would find no SPUStandardUpdaterController.
  if(NOT EXISTS "${framework}/Versions/B/Autoupdate")
    message(FATAL_ERROR "NK_UPDATE_FRAMEWORK: ${framework} is not of Sparkle 2's layout: it has no Versions/B/Autoupdate")
  endif()
  # A framework's Info.plist may be binary; plutil gives it as XML.
  set(plist "${framework}/Versions/B/Resources/Info.plist")
  execute_process(COMMAND plutil -convert xml1 -o - "${plist}"
                  OUTPUT_VARIABLE xml ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "NK_UPDATE_FRAMEWORK: cannot read ${plist}: ${result} ${error}")
  endif()
  if(NOT xml MATCHES "<key>CFBundleShortVersionString</key>[ \t\r\n]*<string>([^<]*)</string>")
    message(FATAL_ERROR "NK_UPDATE_FRAMEWORK: ${plist} has no CFBundleShortVersionString")
  endif()
  # The program's gentle reminders need the user driver's delegate of 2.2.
  set(version "${CMAKE_MATCH_1}")
  if(NOT version MATCHES "^[0-9]" OR version VERSION_LESS 2.2)
    message(FATAL_ERROR "NK_UPDATE_FRAMEWORK: ${framework} is Sparkle ${version} (CFBundleShortVersionString in Versions/B/Resources/Info.plist); the program needs 2.2 or later")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  nk_check_update_framework("${FRAMEWORK}")
  # The framework's binary and its Info.plist, which names the release.
  set(record "${FRAMEWORK}\n")
  foreach(file Versions/B/Sparkle Versions/B/Resources/Info.plist)
    set(hash none)
    if(EXISTS "${FRAMEWORK}/${file}")
      file(SHA256 "${FRAMEWORK}/${file}" hash)
    endif()
    string(APPEND record "${hash} ${file}\n")
  endforeach()
  set(previous "")
  if(EXISTS "${RECORD}")
    file(READ "${RECORD}" previous)
  endif()
  if(NOT record STREQUAL previous)
    file(WRITE "${RECORD}" "${record}")
  endif()
endif()
