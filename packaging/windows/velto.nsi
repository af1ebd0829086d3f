; The Windows setup program, built by makensis from the Windows build
; (packaging/windows/CMakeLists.txt passes these):
;   VERSION     major.minor.patch
;   OUTFILE     the setup program to write
;   TUI_EXE     velto-tui.exe
;   SAMPLE_EXE  velto-sample.exe
;   GUI_EXE     velto-gui.exe (optional)
;   LOADER      the web view's loader, WebView2Loader.dll (optional)
;   FONTS       the folder of the page's font files (*.ttf) and their licence,
;               JetBrainsMono-LICENSE.txt (optional)
;   UNINSTALL_FRONT  uninstall.exe, made from uninstall.nsi
;   MANUAL      manual.html
;   LICENSE     the licence as text with Windows line ends
;   NOTICES     the third-party notices, THIRD-PARTY-NOTICES.txt
;   LICENCE_TEXTS  the folder of the licence texts the notices name as files
;               beside them (*.txt)
;   ICON        the program's icon (.ico)
;   WIZARD_PICTURE  the welcome and finish pages' picture (optional)
;   IDENTIFIER  the desktop program's application identifier
;   HOMEPAGE    the project's page
;   RUNTIME_NAME, RUNTIME_PAGE  the web view's runtime and its download page,
;               as the desktop program names them
;
; It installs for the current user, without administrator rights, into the
; user's programs folder; the setup and its uninstaller take /S to run
; without questions. An install in another folder than the earlier one
; removes the earlier one. A version older than the installed one is refused
; unless /ALLOWDOWNGRADE is given (or, in the wizard, the user agrees). A
; refusal ends the setup with status 2 and changes nothing. The user's own
; files (settings, plugins, window layout, logs) are never touched by the
; setup, and only removed by the uninstaller when asked to (the tick on its
; components page, or /REMOVEUSERDATA).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "installed-files.nsh"
!include "user-data.nsh"

!define PRODUCT "Velto"
!define PUBLISHER "The Velto developers"
!define START_MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
; The uninstaller's tick for the user's own files, short enough for the
; list of components, which cuts a longer one; the text above the list names
; every kind of file it removes.
!define USER_DATA_LABEL "Your settings, plugins and other data"
; Where the web view's runtime records its version, machine-wide or for the user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!ifndef RUNTIME_NAME
  !error "RUNTIME_NAME is not defined"
!endif
!ifndef RUNTIME_PAGE
  !error "RUNTIME_PAGE is not defined"
!endif
!ifndef UNINSTALL_FRONT
  !error "UNINSTALL_FRONT is not defined"
!endif

!ifdef GUI_EXE
  !define MAIN_PROGRAM "velto-gui.exe"
!else
  !define MAIN_PROGRAM "velto-tui.exe"
!endif

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
BrandingText "${PRODUCT} ${VERSION}"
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

Var RuntimeInstalled ; "1" when the web view's runtime is there
Var FolderMade       ; 1 when this setup made the install folder, else 0
Var CheckedFolder    ; the folder whose programs WaitUntilClosed checks

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!ifdef WIZARD_PICTURE
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_PICTURE}"
  !define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_PICTURE}"
!endif
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Velto ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Velto is a system monitor: live CPU, memory, GPU, network, disk and per-process figures, drawn as charts, with a watchlist and plugins.$\r$\n$\r$\nThis setup installs it for you alone, with no administrator rights: the desktop program (velto-gui), the terminal program (velto-tui), velto-sample and the manual, with entries in the Start menu. An earlier version is replaced; your settings and plugins are kept. An older version than the installed one is installed only if you agree.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Velto is free software under the MIT licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "THIRD-PARTY-NOTICES.txt, installed beside the programs, holds the licences of the software Velto is made from."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE UseFolderOfItsOwn
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Without the web view's runtime the desktop program only says that it is
; missing: the terminal program is offered instead.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartInstalledProgram
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowFinishPage
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Velto's programs and menu entries will be removed. Tick the second box to remove the files Velto wrote for you too (settings, plugins, window layout, log, web-view data); left unticked, they stay for a later install."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowComponentsPage
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Returns once no program of Velto's runs from $CheckedFolder, before a
; single file is replaced or removed; when the user cancels (and always in
; silent mode) the setup or uninstaller ends with nothing changed.
!macro DefineWaitUntilClosed PREFIX
  Function ${PREFIX}WaitUntilClosed
    Push $R0
    Push $1
    ${Do}
      !insertmacro FindFileInUse "$CheckedFolder"
      ${If} $R0 == ""
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} $CheckedFolder\$R0 ${IN_USE_TEXT}" /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT} is running ($CheckedFolder\$R0 is in use): nothing was changed."
      retry:
    ${Loop}
    Pop $1
    Pop $R0
  FunctionEnd
!macroend
!insertmacro DefineWaitUntilClosed ""
!insertmacro DefineWaitUntilClosed "un."

!macro RemoveFileFrom FILE
  Delete "$CheckedFolder\${FILE}"
!macroend

; A version older than the installed one is refused unless asked for.
Function .onInit
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
      ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
          "${PRODUCT} $0 is installed, which is newer than this setup's ${VERSION}.$\r$\n$\r$\nInstalling would replace it with the older version (your settings and plugins stay). Install ${VERSION} anyway?$\r$\n$\r$\n(A silent setup is refused unless it is given /ALLOWDOWNGRADE.)" \
          /SD IDNO IDYES downgrade
        SetErrorLevel 2
        Quit
        downgrade:
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} ${Silent}
    Call UseFolderOfItsOwn
  ${EndIf}
  Call DetectRuntime
FunctionEnd

; $0: "1" when the install folder holds anything but an install of Velto's.
Function FolderHoldsOthersFiles
  Push $1
  Push $2
  StrCpy $0 ""
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != $INSTDIR
  ${AndIfNot} ${FileExists} "$INSTDIR\${UNINSTALL_WIZARD}"
    FindFirst $1 $2 "$INSTDIR\*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        StrCpy $0 "1"
        ${Break}
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; A folder that holds files of others gets Velto in a folder of its own
; inside it, so that none of them is replaced and the uninstaller leaves the
; folder as it found it. The wizard says so first (Cancel: choose another).
Function UseFolderOfItsOwn
  Push $0
  ${Do}
    Call FolderHoldsOthersFiles
    ${If} $0 != "1"
      ${Break}
    ${EndIf}
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION \
      "$INSTDIR already holds files that are not ${PRODUCT}'s. So that none of them is replaced, ${PRODUCT} is installed in a folder of its own inside it:$\r$\n$\r$\n$INSTDIR\${PRODUCT}" \
      /SD IDOK IDOK inside
    Pop $0
    Abort
    inside:
    StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
  ${Loop}
  Pop $0
FunctionEnd

Function DetectRuntime
  StrCpy $RuntimeInstalled ""
  !ifdef GUI_EXE
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
      ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
      ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
      StrCpy $RuntimeInstalled "1"
    ${EndIf}
  !endif
FunctionEnd

!ifdef GUI_EXE
; The desktop program needs the web view's runtime, which the setup does not
; bring: the user is told where to get it, and of the terminal program.
Function NoteMissingRuntime
  ${If} $RuntimeInstalled != "1"
    DetailPrint "The ${RUNTIME_NAME} is not installed; its download page: ${RUNTIME_PAGE}"
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${PRODUCT} is installed, but its window needs the ${RUNTIME_NAME}, which is not installed on this computer. The terminal program works without it: ${PRODUCT} (terminal) in the Start menu.$\r$\n$\r$\nThe runtime can be had from its download page:$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nOpen the download page now?" \
      /SD IDNO IDNO told
    ExecShell "open" "${RUNTIME_PAGE}"
    told:
  ${EndIf}
FunctionEnd
!endif

Function ShowFinishPage
  ${If} $RuntimeInstalled != "1"
    SendMessage $mui.FinishPage.Run ${WM_SETTEXT} 0 "STR:Start ${PRODUCT} in a terminal window"
  ${EndIf}
FunctionEnd

Function StartInstalledProgram
  ${If} $RuntimeInstalled == "1"
    Exec '"$INSTDIR\${MAIN_PROGRAM}"'
  ${Else}
    ; A console program started from the setup gets a console window of its own.
    Exec '"$INSTDIR\velto-tui.exe"'
  ${EndIf}
FunctionEnd

; $R1: the folder of an earlier install elsewhere, which this one replaces,
; or empty; $R2: 1 when its setup made that folder.
Function FindEarlierFolder
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegDWORD $R2 HKCU "${UNINSTALL_KEY}" "${FOLDER_MADE_VALUE}"
  ${If} $R1 == $INSTDIR
  ${OrIfNot} ${FileExists} "$R1\uninstall.exe"
    StrCpy $R1 ""
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call FindEarlierFolder
  ${If} $R1 != ""
    StrCpy $CheckedFolder $R1
    Call WaitUntilClosed
  ${EndIf}
  StrCpy $CheckedFolder $INSTDIR
  Call WaitUntilClosed

  ${If} $R1 != ""
    DetailPrint "Removing the earlier install in $R1"
    StrCpy $CheckedFolder $R1
    !insertmacro ForEachInstalledFile RemoveFileFrom
    Delete "$R1\${UNINSTALL_WIZARD}"
    Delete "$R1\uninstall.exe"
    ; Only a folder that setup made goes, and only when empty.
    ${If} $R2 = 1
      RMDir "$R1"
    ${EndIf}
  ${EndIf}

  ; The uninstaller removes the install folder only when a setup made it:
  ; this one, or the one of the version this one replaces in it.
  StrCpy $FolderMade 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $FolderMade 1
  ${Else}
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
      ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${FOLDER_MADE_VALUE}"
      ${If} $0 = 1
        StrCpy $FolderMade 1
      ${EndIf}
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=velto-tui.exe" "${TUI_EXE}"
  File "/oname=velto-sample.exe" "${SAMPLE_EXE}"
  !ifdef GUI_EXE
    File "/oname=velto-gui.exe" "${GUI_EXE}"
  !endif
  !ifdef LOADER
    File "/oname=WebView2Loader.dll" "${LOADER}"
  !endif
  !ifdef FONTS
    File "${FONTS}/*.ttf"
    File "${FONTS}/JetBrainsMono-LICENSE.txt"
  !endif
  File "/oname=manual.html" "${MANUAL}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
  File "${LICENCE_TEXTS}/*.txt"
  File "/oname=velto.ico" "${ICON}"
  File "/oname=uninstall.exe" "${UNINSTALL_FRONT}"
  WriteUninstaller "$INSTDIR\${UNINSTALL_WIZARD}"

  CreateDirectory "${START_MENU_FOLDER}"
  Delete "${START_MENU_FOLDER}\*.lnk"
  !ifdef GUI_EXE
    CreateShortcut "${START_MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\velto-gui.exe" "" "$INSTDIR\velto.ico" 0 \
      SW_SHOWNORMAL "" "Velto system monitor, in a window with a tray chart"
  !endif
  CreateShortcut "${START_MENU_FOLDER}\${PRODUCT} (terminal).lnk" "$INSTDIR\velto-tui.exe" "" "$INSTDIR\velto.ico" 0 \
    SW_SHOWNORMAL "" "Velto system monitor, in a console window"
  CreateShortcut "${START_MENU_FOLDER}\${PRODUCT} manual.lnk" "$INSTDIR\manual.html" "" "$INSTDIR\velto.ico" 0 \
    SW_SHOWNORMAL "" "Velto's manual, in the web browser"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velto.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "${FOLDER_MADE_VALUE}" $FolderMade
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !ifdef GUI_EXE
    Call NoteMissingRuntime
  !endif
SectionEnd

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  StrCpy $CheckedFolder $INSTDIR
  Call un.WaitUntilClosed
  !insertmacro ForEachInstalledFile RemoveFileFrom
  ; Started by the front, uninstall.exe, this uninstaller cannot remove the
  ; front's file, which is in use until the front ends with this one's
  ; status: the front has it removed then, with the folder (un.onInit).
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\${UNINSTALL_WIZARD}"
  ; The installed programs' entry and the Start-menu entries are another
  ; install's when the entry names another folder: an uninstaller left in a
  ; folder that a later install replaced must not take them, nor the folder,
  ; which its setup did not make.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "${FOLDER_MADE_VALUE}"
    ${If} $1 = 1
      ; Kept when the user put files of their own there.
      !insertmacro RemoveEmptyFolder "$INSTDIR"
    ${EndIf}
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == $INSTDIR
    Delete "${START_MENU_FOLDER}\${PRODUCT}.lnk"
    Delete "${START_MENU_FOLDER}\${PRODUCT} (terminal).lnk"
    Delete "${START_MENU_FOLDER}\${PRODUCT} manual.lnk"
    RMDir "${START_MENU_FOLDER}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${Else}
    DetailPrint "The Start-menu entries and the installed programs' entry belong to the install in $0: kept."
  ${EndIf}
SectionEnd

Section /o "un.${USER_DATA_LABEL}" SecUnUserData
  ; Each file and folder Velto writes, by name, and only those: the folders
  ; they are in are the user's too (an install folder may be one of them,
  ; as names ignore case), so each goes only once nothing else is left in it.
  ; Settings, with the lock each save takes and what a save cut short left:
  Delete "$APPDATA\velto\settings.toml"
  Delete "$APPDATA\velto\settings.toml.lock"
  Delete "$APPDATA\velto\settings.toml.bad"
  Delete "$APPDATA\velto\settings.toml.bad.part"
  Delete "$APPDATA\velto\settings.toml.tmp-*"
  Delete "$APPDATA\velto\settings.toml.bad.tmp-*"
  ; The plugin registry, its lock and the plugins it installed:
  Push "$APPDATA\velto"
  Call un.RemovePluginStore
  !insertmacro RemoveEmptyFolder "$APPDATA\velto"
  ; The desktop window's layout, and what a save cut short left:
  Delete "$APPDATA\${IDENTIFIER}\.window-state.json"
  Delete "$APPDATA\${IDENTIFIER}\.window-state.json.tmp-*"
  !insertmacro RemoveEmptyFolder "$APPDATA\${IDENTIFIER}"
  ; The terminal program's log:
  Delete "$LOCALAPPDATA\velto\velto.log"
  !insertmacro RemoveEmptyFolder "$LOCALAPPDATA\velto"
  ; The web view's data, which it names itself:
  !insertmacro RemoveFolderOfVeltos "$LOCALAPPDATA\${IDENTIFIER}\WebView2"
  !insertmacro RemoveEmptyFolder "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ; /REMOVEFRONT=ID: started by the front once the uninstall is done, to
  ; remove the front's file, and the folder with /REMOVEFOLDER, once the
  ; front (process ID) ends. The folder is in the variable
  ; VELTO_UNINSTALL_FOLDER: its name passes no command line.
  ClearErrors
  ${GetOptions} $0 "/REMOVEFRONT=" $1
  ${IfNot} ${Errors}
    ; SYNCHRONIZE: enough to wait for it.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i -1) i'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    ReadEnvStr $2 VELTO_UNINSTALL_FOLDER
    ${If} $2 != ""
      Delete "$2\uninstall.exe"
      ; /REMOVEFOLDER: the setup made the folder. Kept when the user put
      ; files of their own there.
      ClearErrors
      ${GetOptions} $0 "/REMOVEFOLDER" $1
      ${IfNot} ${Errors}
        !insertmacro RemoveEmptyFolder "$2"
      ${EndIf}
    ${EndIf}
    Quit
  ${EndIf}
  ; /REMOVEUSERDATA is the tick for a silent uninstall.
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnUserData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; Removing takes no space: the page does not say how much.
Function un.ShowComponentsPage
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1023
  ShowWindow $1 ${SW_HIDE}
FunctionEnd
