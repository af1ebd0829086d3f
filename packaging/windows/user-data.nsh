; What the uninstaller removes of the files Velto wrote for the user, when
; asked to (velto.nsi includes it). Each file goes by name; a folder goes
; only once it is empty. A link (a junction or a symbolic link to a folder)
; is never gone into, nor removed: it and what it leads to are the user's.

!define FILE_ATTRIBUTE_DIRECTORY 0x10
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

; RESULT: "folder", "link" (a reparse point), "file", or "" when PATH is not there.
!macro KindOfPath PATH RESULT
  System::Call 'kernel32::GetFileAttributesW(w "${PATH}") i .s'
  Exch $0
  Push $1
  ${If} $0 = -1
    StrCpy $1 ""
  ${Else}
    IntOp $1 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
    ${If} $1 <> 0
      StrCpy $1 "link"
    ${Else}
      IntOp $1 $0 & ${FILE_ATTRIBUTE_DIRECTORY}
      ${If} $1 <> 0
        StrCpy $1 "folder"
      ${Else}
        StrCpy $1 "file"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $0 $1
  Pop $1
  Exch $0
  Pop ${RESULT}
!macroend

; Removes FOLDER when it is an empty folder; a link stays whatever it leads to.
Function un.RemoveEmptyFolder
  Exch $0
  Push $1
  !insertmacro KindOfPath "$0" $1
  ${If} $1 == "folder"
    RMDir "$0"
  ${ElseIf} $1 == "link"
    DetailPrint "Kept $0: it is a link to a folder of yours."
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macro RemoveEmptyFolder FOLDER
  Push "${FOLDER}"
  Call un.RemoveEmptyFolder
!macroend

; Removes FOLDER with all in it but the links in it: those, and the folders
; they are in, stay.
Function un.RemoveTreeBesideLinks
  Exch $0
  Push $1
  Push $2
  Push $3
  ClearErrors
  FindFirst $1 $2 "$0\*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      !insertmacro KindOfPath "$0\$2" $3
      ${If} $3 == "folder"
        Push "$0\$2"
        Call un.RemoveTreeBesideLinks
      ${ElseIf} $3 == "file"
        Delete "$0\$2"
      ${ElseIf} $3 == "link"
        DetailPrint "Kept $0\$2: it is a link."
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  RMDir "$0"
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; RESULT: the full name FOLDER goes by, its short names made long.
!macro FullFolderName FOLDER RESULT
  System::Call 'kernel32::GetFullPathNameW(w "${FOLDER}", i ${NSIS_MAX_STRLEN}, w .r8, p 0) i .r9'
  ${If} $9 > 0
  ${AndIf} $9 < ${NSIS_MAX_STRLEN}
    StrCpy ${RESULT} $8
  ${Else}
    StrCpy ${RESULT} "${FOLDER}"
  ${EndIf}
  System::Call 'kernel32::GetLongPathNameW(w "${RESULT}", w .r8, i ${NSIS_MAX_STRLEN}) i .r9'
  ${If} $9 > 0
  ${AndIf} $9 < ${NSIS_MAX_STRLEN}
    StrCpy ${RESULT} $8
  ${EndIf}
!macroend

; Whether the folder on the stack is the install folder or holds it: "1" or
; "" in its place. Names compare without regard to case, as the system's do.
Function un.HoldsInstallFolder
  Exch $0
  Push $1
  Push $2
  Push $8
  Push $9
  !insertmacro FullFolderName "$0" $1
  !insertmacro FullFolderName "$INSTDIR" $2
  StrLen $9 "$1\"
  StrCpy $2 "$2\" $9
  ${If} $2 == "$1\"
    StrCpy $0 "1"
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  Pop $9
  Pop $8
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes a folder that only Velto (or the web view for it) writes to, all
; in it but links, unless it is a link itself, or the install folder or a
; folder that holds it: that one holds files of the user's too.
Function un.RemoveFolderOfVeltos
  Exch $0
  Push $1
  !insertmacro KindOfPath "$0" $1
  ${If} $1 == "link"
    DetailPrint "Kept $0: it is a link to a folder of yours."
  ${ElseIf} $1 == "folder"
    Push "$0"
    Call un.HoldsInstallFolder
    Pop $1
    ${If} $1 == "1"
      DetailPrint "Kept $0: the install folder $INSTDIR is in it."
    ${Else}
      Push "$0"
      Call un.RemoveTreeBesideLinks
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macro RemoveFolderOfVeltos FOLDER
  Push "${FOLDER}"
  Call un.RemoveFolderOfVeltos
!macroend

; $R0: the next line of the open file $R9, UTF-8 made text, without its line
; end; the error flag is set at the end of the file. $R8 is a buffer of
; LINE_BYTES bytes; a longer line is cut (no name of a plugin's file is that
; long).
!define LINE_BYTES 4096
!define LAST_LINE_BYTE 4095
Function un.ReadUtf8Line
  Push $0
  Push $1
  Push $2
  StrCpy $1 0
  ClearErrors
  FileReadByte $R9 $0
  ${If} ${Errors}
    StrCpy $R0 ""
    ; The test cleared it.
    SetErrors
  ${Else}
    ${DoUntil} $0 = 10
      ${If} $1 < ${LAST_LINE_BYTE}
        IntPtrOp $2 $R8 + $1
        System::Call "*$2(&i1 r0)"
        IntOp $1 $1 + 1
      ${EndIf}
      FileReadByte $R9 $0
      ${If} ${Errors}
        ${Break}
      ${EndIf}
    ${Loop}
    IntPtrOp $2 $R8 + $1
    System::Call "*$2(&i1 0)"
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p R8, i -1, w .R0, i ${NSIS_MAX_STRLEN}) i .r2'
    ${If} $2 = 0
      StrCpy $R0 ""
    ${EndIf}
    ; A line end of Windows' kind.
    StrCpy $2 $R0 1 -1
    ${If} $2 == "$\r"
      StrCpy $R0 $R0 -1
    ${EndIf}
    ; Only the end of the file sets the error flag, after the last line.
    ClearErrors
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; How often the delimiter on the top of the stack (three characters) is in
; the text below it, apart: the count in their place.
Function un.CountOf
  Exch $1 ; the delimiter
  Exch
  Exch $0 ; the text
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $4 0
  StrCpy $2 0
  StrLen $3 $0
  ${DoWhile} $2 < $3
    StrCpy $5 $0 3 $2
    ${If} $5 S== $1
      IntOp $4 $4 + 1
      IntOp $2 $2 + 3
    ${Else}
      IntOp $2 $2 + 1
    ${EndIf}
  ${Loop}
  StrCpy $0 $4
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macro CountOf TEXT DELIMITER RESULT
  Push `${TEXT}`
  Push `${DELIMITER}`
  Call un.CountOf
  Pop ${RESULT}
!macroend

; $R1: the text after the blanks at the start of $R1.
Function un.SkipBlanks
  Push $0
  ${Do}
    StrCpy $0 $R1 1
    ${If} $0 != " "
    ${AndIf} $0 != "$\t"
      ${Break}
    ${EndIf}
    StrCpy $R1 $R1 "" 1
  ${Loop}
  Pop $0
FunctionEnd

; $R0: the program file a line of plugins.toml names by its key `command`
; when it is one the plugin store installed: a bare file name, which it keeps
; directly in the plugins folder; anything else (a path, a name with an
; escape, a name the system would read as another) is not the store's to
; delete, and gives "".
Function un.InstalledCommandOfLine
  Push $0
  Push $1
  Push $2
  Push $R1
  StrCpy $R1 $R0
  StrCpy $R0 ""
  Call un.SkipBlanks
  StrCpy $0 $R1 7
  ${If} $0 S== "command"
    StrCpy $R1 $R1 "" 7
    Call un.SkipBlanks
    StrCpy $0 $R1 1
    ${If} $0 == "="
      StrCpy $R1 $R1 "" 1
      Call un.SkipBlanks
      ; The quote: a basic string's or a literal string's, on one line.
      StrCpy $1 $R1 1
      StrCpy $0 $R1 3
      ${If} $0 == '"""'
      ${OrIf} $0 == "'''"
        StrCpy $1 ""
      ${EndIf}
      ${If} $1 == '"'
      ${OrIf} $1 == "'"
        StrCpy $R1 $R1 "" 1
        StrCpy $2 0
        ${Do}
          StrCpy $0 $R1 1 $2
          ${If} $0 == ""
          ${OrIf} $0 == $1
            ${Break}
          ${EndIf}
          IntOp $2 $2 + 1
        ${Loop}
        ${If} $0 == $1
          StrCpy $R0 $R1 $2
          StrCpy $R1 $R1 "" $2
          StrCpy $R1 $R1 "" 1
          Call un.SkipBlanks
          StrCpy $0 $R1 1
          ${If} $R1 != ""
          ${AndIf} $0 != "#"
            StrCpy $R0 ""
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ; A bare name the system reads as written: no folder, drive, wildcard or
  ; escape in it, and no dot or blank at its end, which the system drops.
  ${If} $R0 == "."
  ${OrIf} $R0 == ".."
    StrCpy $R0 ""
  ${EndIf}
  StrCpy $0 $R0 1 -1
  ${If} $0 == "."
  ${OrIf} $0 == " "
    StrCpy $R0 ""
  ${EndIf}
  StrLen $2 $R0
  StrCpy $1 0
  ${DoWhile} $1 < $2
    StrCpy $0 $R0 1 $1
    ${If} $0 == "\"
    ${OrIf} $0 == "/"
    ${OrIf} $0 == ":"
    ${OrIf} $0 == "*"
    ${OrIf} $0 == "?"
    ${OrIf} $0 == '"'
    ${OrIf} $0 == "<"
    ${OrIf} $0 == ">"
    ${OrIf} $0 == "|"
    ${OrIf} $0 == "$\t"
      StrCpy $R0 ""
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $R1
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Deletes from the plugins folder PLUGINS the program files that the plugin
; registry REGISTRY names, as the plugin store's removal does: each a file
; directly in the folder. A line inside a multi-line text (a plugin's
; description) names nothing.
Function un.DeleteRegisteredPlugins
  Exch $1 ; REGISTRY
  Exch
  Exch $2 ; PLUGINS
  Push $0
  Push $3
  Push $R0
  Push $R8
  Push $R9
  ClearErrors
  FileOpen $R9 "$1" r
  ${IfNot} ${Errors}
    System::Alloc ${LINE_BYTES}
    Pop $R8
    StrCpy $3 "" ; the multi-line text's quotes while one is open
    ${Do}
      Call un.ReadUtf8Line
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${If} $3 == ""
        !insertmacro CountOf "$R0" '"""' $0
        IntOp $0 $0 % 2
        ${If} $0 = 1
          StrCpy $3 '"""'
        ${Else}
          !insertmacro CountOf "$R0" "'''" $0
          IntOp $0 $0 % 2
          ${If} $0 = 1
            StrCpy $3 "'''"
          ${Else}
            Call un.InstalledCommandOfLine
            ${If} $R0 != ""
              !insertmacro KindOfPath "$2\$R0" $0
              ${If} $0 == "file"
                Delete "$2\$R0"
              ${EndIf}
            ${EndIf}
          ${EndIf}
        ${EndIf}
      ${Else}
        !insertmacro CountOf "$R0" "$3" $0
        IntOp $0 $0 % 2
        ${If} $0 = 1
          StrCpy $3 ""
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $R9
    System::Free $R8
  ${EndIf}
  ClearErrors
  Pop $R9
  Pop $R8
  Pop $R0
  Pop $3
  Pop $0
  Pop $2
  Pop $1
FunctionEnd

; The plugin store in the folder BASE: the programs of the plugins its
; registry names and its temporary copies, in the plugins folder, then the
; registry. The user's own files there stay, as the store keeps them; so
; does all of a plugins folder that is a link.
Function un.RemovePluginStore
  Exch $0
  Push $1
  !insertmacro KindOfPath "$0\plugins" $1
  ${If} $1 == "link"
    DetailPrint "Kept $0\plugins: it is a link to a folder of yours."
  ${ElseIf} $1 == "folder"
    Push "$0\plugins"
    Push "$0\plugins.toml"
    Call un.DeleteRegisteredPlugins
    ; An install's copy under test, left by one that did not end.
    Delete "$0\plugins\.install-*"
    !insertmacro RemoveEmptyFolder "$0\plugins"
  ${EndIf}
  Delete "$0\plugins.toml"
  Delete "$0\plugins.toml.tmp-*"
  ; The lock every change of the registry takes.
  Delete "$0\.lock"
  Pop $1
  Pop $0
FunctionEnd
