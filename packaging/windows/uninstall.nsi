; uninstall.exe, the uninstaller's front, built by makensis before the setup
; (packaging/windows/CMakeLists.txt passes these):
;   VERSION  major.minor.patch
;   OUTFILE  the program to write
;   ICON     the program's icon (.ico)
;
; NSIS's own uninstaller copies itself to the temporary folder, starts the
; copy and ends at once with status 0, so a caller would never hear how the
; uninstall went. This front, installed beside it as uninstall.exe, ends only
; when the uninstall has, with its status: while a Velto program of its
; folder runs, it ends with status 2 and changes nothing (asking Retry or
; Cancel when not silent, as the setup does); otherwise it runs a copy of the
; uninstaller proper from the temporary folder with the same options, waits
; for it and ends with the status it ended with (0 once all is removed, 1
; when the user cancelled, 2 when it refused). Its own file, in use until it
; ends, goes right after: once all else is removed, a second copy of the
; uninstaller waits for this front to end, removes it and, when the setup
; made it, the folder; the system's command processor, which started that
; copy and waited for it, then deletes the copy.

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
  ; Whether the setup made this folder: the uninstaller proper removes the
  ; entry that says so.
  StrCpy $R3 ""
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $EXEDIR
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${FOLDER_MADE_VALUE}"
    ${If} $0 = 1
      StrCpy $R3 "/REMOVEFOLDER "
    ${EndIf}
  ${EndIf}
  ; The copy can remove the uninstaller's file; told the folder with _?=, it
  ; makes no copy of its own, so its end is the uninstall's. The plug-ins
  ; folder, and the copy with it, goes when this front ends.
  InitPluginsDir
  StrCpy $R7 "$PLUGINSDIR\${UNINSTALL_WIZARD}"
  ClearErrors
  CopyFiles /SILENT "$EXEDIR\${UNINSTALL_WIZARD}" "$R7"
  ${If} ${Errors}
    SetErrorLevel 1
    Quit
  ${EndIf}
  ExecWait '"$R7" $R9 _?=$EXEDIR' $R6
  ${If} ${Errors}
    SetErrorLevel 1
    Quit
  ${EndIf}
  ; The uninstaller proper is gone once it has removed the install. A copy
  ; of it, named as a program (the command processor starts nothing else),
  ; removes this front once it has ended; the command processor waits for
  ; that copy and deletes it, leaving nothing in the temporary folder. Its
  ; line holds no name of the user's, whose characters (& or %) it would
  ; read as its syntax: the copy is named in the temporary folder, its
  ; working folder, the install folder is in a variable, and the copy's own
  ; install folder (_?=, which keeps it from copying itself) is the system's.
  ${If} $R6 == 0
  ${AndIfNot} ${FileExists} "$EXEDIR\${UNINSTALL_WIZARD}"
    GetTempFileName $R5
    Delete "$R5"
    ${GetFileName} "$R5" $R5
    StrCpy $R5 "$R5.exe"
    CopyFiles /SILENT "$R7" "$TEMP\$R5"
    System::Call 'kernel32::GetCurrentProcessId() i .R4'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VELTO_UNINSTALL_FOLDER", w "$EXEDIR")'
    SetOutPath "$TEMP"
    ExecShell "" "$SYSDIR\cmd.exe" `/d /c "start "" /wait .\$R5 $R3/REMOVEFRONT=$R4 _?=$SYSDIR & del /f /q .\$R5"` SW_HIDE
  ${EndIf}
  SetErrorLevel $R6
FunctionEnd

Section
SectionEnd
