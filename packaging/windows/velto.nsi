; The Windows setup program, built by makensis from the Windows build
; (packaging/windows/CMakeLists.txt passes these):
;   VERSION     major.minor.patch
;   OUTFILE     the setup program to write
;   TUI_EXE     velto-tui.exe
;   GUI_EXE     velto-gui.exe (optional)
;   LOADER      the web view's loader, WebView2Loader.dll (optional)
;   FONTS       the folder of the page's font files and their licence (optional)
;   MANUAL      manual.html
;   LICENSE     the licence as text with Windows line ends
;   ICON        the program's icon (.ico)
;   IDENTIFIER  the desktop program's application identifier
;   HOMEPAGE    the project's page
;   RUNTIME_NAME, RUNTIME_PAGE  the web view's runtime and its download page,
;               as the desktop program names them
;
; It installs for the current user, without administrator rights, into the
; user's programs folder; the setup and its uninstaller take /S to run
; without questions. The user's own files (settings, plugins, window layout,
; logs) are never touched by the setup, and only removed by the uninstaller
; when asked to (the tick on its components page, or /REMOVEUSERDATA).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Velto"
!define PUBLISHER "The Velto developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define START_MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
; Where the web view's runtime records its version, machine-wide or for the user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!ifndef RUNTIME_NAME
  !error "RUNTIME_NAME is not defined"
!endif
!ifndef RUNTIME_PAGE
  !error "RUNTIME_PAGE is not defined"
!endif

!ifdef GUI_EXE
  !define MAIN_PROGRAM "velto-gui.exe"
!else
  !define MAIN_PROGRAM "velto-tui.exe"
!endif

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef GUI_EXE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\velto-gui.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Velto's programs and menu entries will be removed. Tick the second box to remove your own Velto files too (settings, plugins, window layout, log); left unticked, they stay for a later install."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Velto's files in the install folder, the uninstaller apart. Only these are
; ever removed from it: the folder may hold files of the user's.
!macro ForEachInstalledFile MACRO
  !insertmacro ${MACRO} "velto-tui.exe"
  !ifdef GUI_EXE
    !insertmacro ${MACRO} "velto-gui.exe"
  !endif
  !ifdef LOADER
    !insertmacro ${MACRO} "WebView2Loader.dll"
  !endif
  !ifdef FONTS
    !insertmacro ${MACRO} "JetBrainsMono-Light.ttf"
    !insertmacro ${MACRO} "JetBrainsMono-Regular.ttf"
    !insertmacro ${MACRO} "JetBrainsMono-Medium.ttf"
    !insertmacro ${MACRO} "JetBrainsMono-SemiBold.ttf"
    !insertmacro ${MACRO} "JetBrainsMono-Bold.ttf"
    !insertmacro ${MACRO} "JetBrainsMono-LICENSE.txt"
  !endif
  !insertmacro ${MACRO} "manual.html"
  !insertmacro ${MACRO} "LICENSE.txt"
  !insertmacro ${MACRO} "velto.ico"
!macroend

; A program file that a running process holds cannot be opened for writing
; with no sharing; $R0 names the first such file found.
!macro NoteFileInUse FILE
  ${If} $R0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${FILE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r1'
    ${If} $1 P= -1
      StrCpy $R0 "${FILE}"
    ${Else}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
!macroend

; Returns once no program of Velto's runs from the install folder, before a
; single file is replaced or removed; when the user cancels (and always in
; silent mode) the setup or uninstaller ends with nothing changed.
!macro DefineWaitUntilClosed PREFIX
  Function ${PREFIX}WaitUntilClosed
    Push $R0
    Push $1
    ${Do}
      StrCpy $R0 ""
      !insertmacro NoteFileInUse "velto-gui.exe"
      !insertmacro NoteFileInUse "velto-tui.exe"
      !insertmacro NoteFileInUse "WebView2Loader.dll"
      ${If} $R0 == ""
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running: $INSTDIR\$R0 is in use, so it cannot be changed now.$\r$\n$\r$\nQuit ${PRODUCT} (Quit in the menu of its icon in the notification area; q in the terminal program), then choose Retry. Cancel stops here and changes nothing." \
        /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT} is running ($R0 is in use): nothing was changed."
      retry:
    ${Loop}
    Pop $1
    Pop $R0
  FunctionEnd
!macroend
!insertmacro DefineWaitUntilClosed ""
!insertmacro DefineWaitUntilClosed "un."

!ifdef GUI_EXE
; The desktop program needs the web view's runtime, which the setup does not
; bring: the user is told where to get it.
Function NoteMissingRuntime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The ${RUNTIME_NAME} is not installed; its download page: ${RUNTIME_PAGE}"
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${PRODUCT} is installed, but its window needs the ${RUNTIME_NAME}, which is not installed on this computer.$\r$\n$\r$\nThe runtime can be had from its download page:$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nOpen the download page now?" \
      /SD IDNO IDNO told
    ExecShell "open" "${RUNTIME_PAGE}"
    told:
  ${EndIf}
FunctionEnd
!endif

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call WaitUntilClosed
  SetOutPath "$INSTDIR"
  File "/oname=velto-tui.exe" "${TUI_EXE}"
  !ifdef GUI_EXE
    File "/oname=velto-gui.exe" "${GUI_EXE}"
  !endif
  !ifdef LOADER
    File "/oname=WebView2Loader.dll" "${LOADER}"
  !endif
  !ifdef FONTS
    File "/oname=JetBrainsMono-Light.ttf" "${FONTS}/JetBrainsMono-Light.ttf"
    File "/oname=JetBrainsMono-Regular.ttf" "${FONTS}/JetBrainsMono-Regular.ttf"
    File "/oname=JetBrainsMono-Medium.ttf" "${FONTS}/JetBrainsMono-Medium.ttf"
    File "/oname=JetBrainsMono-SemiBold.ttf" "${FONTS}/JetBrainsMono-SemiBold.ttf"
    File "/oname=JetBrainsMono-Bold.ttf" "${FONTS}/JetBrainsMono-Bold.ttf"
    File "/oname=JetBrainsMono-LICENSE.txt" "${FONTS}/JetBrainsMono-LICENSE.txt"
  !endif
  File "/oname=manual.html" "${MANUAL}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=velto.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${START_MENU_FOLDER}"
  CreateShortcut "${START_MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\${MAIN_PROGRAM}" "" "$INSTDIR\velto.ico" 0
  CreateShortcut "${START_MENU_FOLDER}\${PRODUCT} manual.lnk" "$INSTDIR\manual.html" "" "$INSTDIR\velto.ico" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velto.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !ifdef GUI_EXE
    Call NoteMissingRuntime
  !endif
SectionEnd

!macro RemoveInstalledFile FILE
  Delete "$INSTDIR\${FILE}"
!macroend

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.WaitUntilClosed
  !insertmacro ForEachInstalledFile RemoveInstalledFile
  Delete "$INSTDIR\uninstall.exe"
  ; Kept when the user put files of their own there.
  RMDir "$INSTDIR"
  Delete "${START_MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${START_MENU_FOLDER}\${PRODUCT} manual.lnk"
  RMDir "${START_MENU_FOLDER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Your settings, plugins and window layout" SecUnUserData
  ; Settings, the plugin registry and the installed plugins; the desktop
  ; window's layout; the terminal program's log; the web view's data.
  RMDir /r "$APPDATA\velto"
  RMDir /r "$APPDATA\${IDENTIFIER}"
  RMDir /r "$LOCALAPPDATA\velto"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  ; /REMOVEUSERDATA is the tick for a silent uninstall.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnUserData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
