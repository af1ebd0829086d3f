; uninstall.exe, the uninstaller's front, built by makensis before the setup
; (packaging/windows/CMakeLists.txt passes these):
;   VERSION  major.minor.patch
;   OUTFILE  the program to write
;   ICON     the program's icon (.ico)
;
; NSIS's own uninstaller copies itself to the temporary folder, starts the
; copy and ends at once with status 0, so a caller never hears that it
; refused. This front, installed beside it as uninstall.exe, makes the one
; refusal known first: while a Velto program of its folder runs, it ends with
; status 2 and changes nothing (asking Retry or Cancel when not silent, as the
; setup does). Otherwise it starts the uninstaller proper with the same
; options and ends.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "installed-files.nsh"

Name "Velto"
Caption "Velto ${VERSION} Uninstall"
OutFile "${OUTFILE}"
Icon "${ICON}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Velto"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Velto Uninstall"
VIAddVersionKey /LANG=0 "CompanyName" "The Velto developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 The Velto developers"

Function .onInit
  ${GetParameters} $R9
  ; /S, as the uninstaller proper takes it.
  StrCpy $R8 ""
  ClearErrors
  ${GetOptions} $R9 "/S" $0
  ${IfNot} ${Errors}
    StrCpy $R8 "silent"
  ${EndIf}
  ${Do}
    !insertmacro FindFileInUse "$EXEDIR"
    ${If} $R0 == ""
      ${Break}
    ${EndIf}
    ${If} $R8 == "silent"
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Velto $EXEDIR\$R0 ${IN_USE_TEXT}" IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
  ClearErrors
  Exec '"$EXEDIR\${UNINSTALL_WIZARD}" $R9'
  ${If} ${Errors}
    SetErrorLevel 1
    Quit
  ${EndIf}
FunctionEnd

Section
SectionEnd
