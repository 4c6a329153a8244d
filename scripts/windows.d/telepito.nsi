; The Windows installer of Varkonda (makensis, run by scripts/windows with -DVERZIO, -DFORRAS,
; -DFAJLOK, -DIKON and -DKIMENET). A silent install: varkonda-…-telepito.exe /S
; A 64-bit installer (the program is 64-bit only), which also runs under a 64-bit-only Wine.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define ELTAVOLITAS "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varkonda"

Name "Varkonda"
OutFile "${KIMENET}"
InstallDir "$PROGRAMFILES64\Varkonda"
InstallDirRegKey HKLM "Software\Varkonda" "Mappa"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Varkonda ${VERZIO}"

VIProductVersion "${VERZIO}.0.0"
VIAddVersionKey /LANG=1038 "ProductName" "Varkonda"
VIAddVersionKey /LANG=1038 "FileDescription" "A Varkonda telepítője"
VIAddVersionKey /LANG=1038 "CompanyName" "VELDURA"
VIAddVersionKey /LANG=1038 "FileVersion" "${VERZIO}"
VIAddVersionKey /LANG=1038 "ProductVersion" "${VERZIO}"
VIAddVersionKey /LANG=1038 "LegalCopyright" "VELDURA"

!define MUI_ICON "${IKON}"
!define MUI_UNICON "${IKON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\varkonda.exe"
!define MUI_FINISHPAGE_RUN_TEXT "A Varkonda indítása"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Hungarian"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "A Varkonda 64 bites Windowst igényel (Windows 10 vagy 11)."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Varkonda"
  SetOutPath "$INSTDIR"
  File /r "${FORRAS}\*.*"
  WriteUninstaller "$INSTDIR\eltavolito.exe"
  WriteRegStr HKLM "Software\Varkonda" "Mappa" "$INSTDIR"

  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Varkonda.lnk" "$INSTDIR\varkonda.exe" "" "$INSTDIR\varkonda.exe" 0

  ; Windows' list of programs ("Programok telepítése és törlése").
  WriteRegStr HKLM "${ELTAVOLITAS}" "DisplayName" "Varkonda"
  WriteRegStr HKLM "${ELTAVOLITAS}" "DisplayVersion" "${VERZIO}"
  WriteRegStr HKLM "${ELTAVOLITAS}" "Publisher" "VELDURA"
  WriteRegStr HKLM "${ELTAVOLITAS}" "DisplayIcon" "$INSTDIR\varkonda.exe,0"
  WriteRegStr HKLM "${ELTAVOLITAS}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${ELTAVOLITAS}" "UninstallString" '"$INSTDIR\eltavolito.exe"'
  WriteRegStr HKLM "${ELTAVOLITAS}" "QuietUninstallString" '"$INSTDIR\eltavolito.exe" /S'
  WriteRegDWORD HKLM "${ELTAVOLITAS}" "NoModify" 1
  WriteRegDWORD HKLM "${ELTAVOLITAS}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${ELTAVOLITAS}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Varkonda.lnk"
  ; Only what the installer put down: the folder may have been chosen as one holding other files.
  !include "${FAJLOK}"
  Delete "$INSTDIR\eltavolito.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${ELTAVOLITAS}"
  DeleteRegKey HKLM "Software\Varkonda"
SectionEnd
