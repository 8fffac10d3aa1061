; The Windows installer: the whole VST3 bundle into the 64-bit common VST3 folder, where every
; host looks; the factory presets into the shared VST3 preset folder, where hosts list the
; presets a plug-in's installer brings; an uninstaller that takes all of it away again.
;
;   makensis -DVERSION=0.1.0 -DBUNDLE=path\CORVALISK.vst3 -DPRESETS=folder -DINSTALLED=installed.nsh \
;            -DOUTFILE=setup.exe installer.nsi
;
; INSTALLED lists, as Delete and RMDir lines, every file and folder the installer writes: the
; uninstaller removes those by name and a folder only once it is empty, so that a user's own
; preset, or another vendor's plug-in beside ours, stays.

; A 64-bit installer for a 64-bit plug-in: it sees the 64-bit folders and registry as they are.
Target amd64-unicode
!macro Require symbol
  !ifndef ${symbol}
    !error "define ${symbol}: makensis -DVERSION=... -DBUNDLE=... -DPRESETS=... -DINSTALLED=... -DOUTFILE=... installer.nsi"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require BUNDLE
!insertmacro Require PRESETS
!insertmacro Require INSTALLED
!insertmacro Require OUTFILE

!define PRODUCT "Corvalisk"
!define VENDOR "mondevolti"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PRESET_FOLDER "$APPDATA\VST3 Presets\${VENDOR}\CORVALISK"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\${PRODUCT}"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  ; A bundle left from an earlier version goes whole, so that no stale file stays in it.
  RMDir /r "$COMMONFILES64\VST3\CORVALISK.vst3"
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${BUNDLE}"

  SetOutPath "${PRESET_FOLDER}"
  File "${PRESETS}\*.vstpreset"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (VST3)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${INSTALLED}"
  RMDir "${PRESET_FOLDER}"
  RMDir "$APPDATA\VST3 Presets\${VENDOR}"
  RMDir "$APPDATA\VST3 Presets"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
