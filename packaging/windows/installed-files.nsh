; What the setup and the uninstallers know of an install folder: Velto's
; files in it and whether a running Velto program holds one of them.
;
; The setup (velto.nsi) and the uninstaller's front (uninstall.nsi) include it.

; Velto's files in an install folder, the uninstallers apart. Only these are
; ever removed from it: the folder may hold files of the user's. Names that
; an earlier version shipped stay on the list.
!macro ForEachInstalledFile MACRO
  !insertmacro ${MACRO} "velto-tui.exe"
  !insertmacro ${MACRO} "velto-sample.exe"
  !insertmacro ${MACRO} "velto-gui.exe"
  !insertmacro ${MACRO} "WebView2Loader.dll"
  !insertmacro ${MACRO} "JetBrainsMono-Light.ttf"
  !insertmacro ${MACRO} "JetBrainsMono-Regular.ttf"
  !insertmacro ${MACRO} "JetBrainsMono-Medium.ttf"
  !insertmacro ${MACRO} "JetBrainsMono-SemiBold.ttf"
  !insertmacro ${MACRO} "JetBrainsMono-Bold.ttf"
  !insertmacro ${MACRO} "JetBrainsMono-LICENSE.txt"
  !insertmacro ${MACRO} "manual.html"
  !insertmacro ${MACRO} "LICENSE.txt"
  !insertmacro ${MACRO} "THIRD-PARTY-NOTICES.txt"
  !insertmacro ${MACRO} "GPL-2.txt"
  !insertmacro ${MACRO} "GPL-3.txt"
  !insertmacro ${MACRO} "LGPL-2.txt"
  !insertmacro ${MACRO} "LGPL-2.1.txt"
  !insertmacro ${MACRO} "velto.ico"
!macroend

; The uninstaller proper, which the front uninstall.exe starts.
!define UNINSTALL_WIZARD "uninstall-wizard.exe"

; The installed programs' entry, with the install folder (InstallLocation)
; and whether the setup made it (FOLDER_MADE_VALUE, 1 or 0): only then is
; it removed with the install.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velto"
!define FOLDER_MADE_VALUE "InstallFolderMade"

; A program file that a running process holds cannot be opened for writing
; with no sharing; $R0 names the first such file found in the folder FOLDER.
!macro NoteFileInUse FOLDER FILE
  ${If} $R0 == ""
  ${AndIf} ${FileExists} "${FOLDER}\${FILE}"
    System::Call 'kernel32::CreateFileW(w "${FOLDER}\${FILE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r1'
    ${If} $1 P= -1
      StrCpy $R0 "${FILE}"
    ${Else}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
!macroend

; $R0: the first of Velto's programs (or the loader they hold) in FOLDER
; that is in use, or empty.
!macro FindFileInUse FOLDER
  StrCpy $R0 ""
  !insertmacro NoteFileInUse "${FOLDER}" "velto-gui.exe"
  !insertmacro NoteFileInUse "${FOLDER}" "velto-tui.exe"
  !insertmacro NoteFileInUse "${FOLDER}" "velto-sample.exe"
  !insertmacro NoteFileInUse "${FOLDER}" "WebView2Loader.dll"
!macroend

!define IN_USE_TEXT "is running: the file is in use, so it cannot be changed now.$\r$\n$\r$\nQuit Velto (Quit in the menu of its icon in the notification area; q in the terminal program), then choose Retry. Cancel stops here and changes nothing."
