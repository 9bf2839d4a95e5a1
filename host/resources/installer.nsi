; The Windows installer of Tolvik, built by tools/build-windows:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.1.2 -DSOURCE=<portable folder> -DICON=<tolvik.ico> -DOUTFILE=<setup.exe>
;     host/resources/installer.nsi
; It copies the portable folder as it is into Program Files for every user of the machine, adds the Start-menu
; and desktop shortcuts and registers the uninstaller. The uninstaller takes away exactly what was installed: the
; user's data lives in %LOCALAPPDATA%\Tolvik and outlives the program, so a reinstall finds it again.
; Checked under Wine by tools/check-installer.

!ifndef VERSION | SOURCE | ICON | OUTFILE
  !error "VERSION, SOURCE, ICON and OUTFILE must be given with -D"
!endif
!if ! /FileExists "${SOURCE}/lirva.exe"
  !error "${SOURCE} does not hold the portable program (no lirva.exe)"
!endif
!ifndef COPYRIGHT
  !define COPYRIGHT "© Толвик"
!endif

; The program is 64-bit only, so the installer is too: it then sees the real Program Files and the 64-bit
; registry without redirection, and on 32-bit Windows it refuses to start at all instead of failing halfway.
; SetRegView 64 below says so once more for whoever builds it as a 32-bit program some day.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvik"

Name "Толвик"
Caption "Установка Толвика ${VERSION}"
UninstallCaption "Удаление Толвика"
BrandingText "Толвик ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Толвик"
; An update goes where the previous version was put; /D= on the command line still wins.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

; --- Pages ---
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; Descriptions of the sections sit under the list rather than beside it: the Russian texts are long.
!define MUI_COMPONENTSPAGE_SMALLDESC

; The stock Russian texts put the name in the nominative case everywhere ("мастер установки Толвик");
; the pages the user reads are worded here instead.
!define MUI_WELCOMEPAGE_TITLE "Вас приветствует мастер установки Толвика"
!define MUI_WELCOMEPAGE_TEXT "Мастер установит Толвик ${VERSION} на этот компьютер для всех его пользователей.$\r$\n$\r$\nЕсли Толвик уже установлен, он будет обновлён; сроки, сотрудники и другие данные сохранятся.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME

!define MUI_PAGE_HEADER_SUBTEXT "Выберите папку, в которую будет установлен Толвик."
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_SUBTEXT "Выберите, что установить."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Отметьте то, что нужно установить, и снимите отметку с ненужного. $_CLICK"
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_HEADER_SUBTEXT "Подождите, идёт копирование файлов Толвика..."
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "Установка Толвика завершена"
!define MUI_FINISHPAGE_TEXT "Толвик установлен на этот компьютер. Его можно запустить из меню «Пуск».$\r$\n$\r$\nНажмите кнопку «Готово», чтобы закрыть мастер."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить Толвик"
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Удаление Толвика"
!define MUI_PAGE_HEADER_SUBTEXT "Толвик будет удалён с этого компьютера."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Толвик будет удалён из указанной папки. Сроки, сотрудники и другие данные останутся на компьютере и снова появятся, если установить Толвик ещё раз. $_CLICK"
!insertmacro MUI_UNPAGE_CONFIRM

!define MUI_PAGE_HEADER_SUBTEXT "Подождите, идёт удаление файлов Толвика..."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

; --- Version information of setup.exe ---
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Толвик"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "Толвик"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка Толвика"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "OriginalFilename" "Tolvik-${VERSION}-setup.exe"

; --- What the uninstaller removes ---
; The list is made from the portable folder when the installer is built, so the uninstaller deletes the files it
; put there and nothing else: whatever else lies in the folder (or the folder itself, should someone have chosen an
; existing one such as Program Files) stays. makensis runs on the build machine, where find and sed exist; on such
; a machine it turns every backslash of a !system command into a slash, hence no backslash below and the paths
; are turned into Windows ones by the macros. Names NSIS would read as variables or quotes are refused rather
; than escaped: the program has none.
!macro REMOVE_FILE PATH
  !searchreplace _REMOVE_PATH "${PATH}" "/" "\"
  Delete "$INSTDIR\${_REMOVE_PATH}"
  !undef _REMOVE_PATH
!macroend
!macro REMOVE_DIR PATH
  !searchreplace _REMOVE_PATH "${PATH}" "/" "\"
  RMDir "$INSTDIR\${_REMOVE_PATH}"
  !undef _REMOVE_PATH
!macroend
!system `cd "${SOURCE}" && ! LC_ALL=C find . -mindepth 1 -name '*[!-A-Za-z0-9._+@ ]*' | grep .` = 0
!tempfile UNINSTALL_LIST
!system `cd "${SOURCE}" && { LC_ALL=C find . -type f | LC_ALL=C sort | sed -e 's|^[.]/||' -e 's|.*|!insertmacro REMOVE_FILE "&"|'; LC_ALL=C find . -mindepth 1 -type d | LC_ALL=C sort -r | sed -e 's|^[.]/||' -e 's|.*|!insertmacro REMOVE_DIR "&"|'; } > "${UNINSTALL_LIST}"` = 0

; --- Shared by the installer and the uninstaller ---

; Windows will not let a running program's .exe be opened for writing; that is how a running copy is noticed.
; Overwriting or deleting its files underneath it would leave a half-old, half-new program.
!macro NOTE_IF_RUNNING EXE
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${If} ${Errors}
      StrCpy $1 "running"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

!macro WAIT_UNTIL_CLOSED UN
Function ${UN}WaitUntilClosed
  retry:
  StrCpy $1 ""
  !insertmacro NOTE_IF_RUNNING "lirva.exe"
  !insertmacro NOTE_IF_RUNNING "tolvik.exe"
  ${If} $1 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Толвик сейчас запущен. Закройте все его окна и нажмите «Повторить»." /SD IDCANCEL IDRETRY retry
    Abort
  ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; UAC normally grants the rights asked for above; without them (UAC off, a limited account) the copy into
; Program Files would fail file by file, so say so once.
!macro REQUIRE_ADMIN MESSAGE
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

; --- Installer ---
Function .onInit
  !insertmacro REQUIRE_ADMIN "Для установки Толвика нужны права администратора. Запустите установку от имени администратора."
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Толвик" SecProgram
  SectionIn RO
  Call WaitUntilClosed
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The working folder of the shortcut is the program's folder, set by SetOutPath above.
  CreateShortcut "$SMPROGRAMS\Толвик.lnk" "$INSTDIR\lirva.exe" "" "$INSTDIR\lirva.exe" 0

  ; «Установка и удаление программ»
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Толвик"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Толвик"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lirva.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Ярлык на рабочем столе" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\Толвик.lnk" "$INSTDIR\lirva.exe" "" "$INSTDIR\lirva.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Сам Толвик и ярлык в меню «Пуск»."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Ярлык для запуска Толвика на рабочем столе всех пользователей."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The installer runs elevated, and a program it starts would be elevated too, with the administrator's profile
; and so perhaps another person's data. Explorer starts it as the signed-in user instead.
Function RunProgram
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\lirva.exe"'
FunctionEnd

; --- Uninstaller ---
Function un.onInit
  !insertmacro REQUIRE_ADMIN "Для удаления Толвика нужны права администратора. Запустите удаление от имени администратора."
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Call un.WaitUntilClosed
  Delete "$SMPROGRAMS\Толвик.lnk"
  Delete "$DESKTOP\Толвик.lnk"

  ; Leave the folder before emptying it: a folder in use cannot be removed.
  SetOutPath "$TEMP"
  !include "${UNINSTALL_LIST}"
  !delfile "${UNINSTALL_LIST}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
