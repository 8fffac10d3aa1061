; The Windows installer: the whole VST3 bundle into the 64-bit common VST3 folder, where the format
; says every host looks; the factory presets into the shared VST3 preset folder, where hosts list
; the presets a plug-in's installer brings; the manual, the licences and the uninstaller into a
; folder of the user's choice (Program Files\Corvalisk unless chosen otherwise, and where an
; earlier installation put them, if there was one), with the manual in the Start menu.
;
;   makensis -DVERSION=0.1.0 -DBUNDLE=path\CORVALISK.vst3 -DPRESETS=folder -DDOCUMENTS=folder \
;            -DINSTALLED=installed.nsh -DSIZE_KB=12345 -DOUTFILE=setup.exe installer.nsi
;
; DOCUMENTS holds manual.html, LICENSE.txt (the GPL, shown on the licence page) and the
; licences of what the plug-in is built with. INSTALLED lists, as Delete and RMDir lines, every
; file and folder the installer writes: the uninstaller removes those by name and a folder only
; once it is empty, so that a user's own preset, or another vendor's plug-in beside ours, stays.

; A 64-bit installer for a 64-bit plug-in: it sees the 64-bit folders and registry as they are.
Target amd64-unicode
Unicode true
!macro Require symbol
  !ifndef ${symbol}
    !error "define ${symbol}: makensis -DVERSION=... -DBUNDLE=... -DPRESETS=... -DDOCUMENTS=... -DINSTALLED=... -DSIZE_KB=... -DOUTFILE=... installer.nsi"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require BUNDLE
!insertmacro Require PRESETS
!insertmacro Require DOCUMENTS
!insertmacro Require INSTALLED
!insertmacro Require SIZE_KB
!insertmacro Require OUTFILE

!include "MUI2.nsh"

!define PRODUCT "Corvalisk"
!define VENDOR "mondevolti"
!define HOMEPAGE "https://mondevolti.org/corvalisk/"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PRESET_FOLDER "$APPDATA\VST3 Presets\${VENDOR}\CORVALISK"
!define PLUGIN_FOLDER "$COMMONFILES64\VST3"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second installation goes where the first went, so that nothing of the first is orphaned.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0; source: ${HOMEPAGE}"

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, a band-pass parallel dynamics processor, as a 64-bit VST3 plug-in with eight factory presets.$\r$\n$\r$\nThe plug-in goes where the VST3 format says every host looks:$\r$\n${PLUGIN_FOLDER}\CORVALISK.vst3$\r$\n$\r$\nIts source, under the GPL, is at ${HOMEPAGE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${DOCUMENTS}\LICENSE.txt"
!define MUI_DIRECTORYPAGE_TEXT_TOP "The plug-in goes into ${PLUGIN_FOLDER}, where hosts look for it, and the presets into the shared VST3 preset folder. Choose the folder for the manual, the licences and the uninstaller."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed. Let your host scan its plug-ins again (most do it only when asked, or when they start) to find CORVALISK and its presets."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\manual.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Read the manual"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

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
  RMDir /r "${PLUGIN_FOLDER}\CORVALISK.vst3"
  SetOutPath "${PLUGIN_FOLDER}"
  File /r "${BUNDLE}"

  SetOutPath "${PRESET_FOLDER}"
  File "${PRESETS}\*.vstpreset"

  SetOutPath "$INSTDIR"
  File /r "${DOCUMENTS}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} manual.lnk" "$INSTDIR\manual.html"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (VST3)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${INSTALLED}"
  RMDir "${PRESET_FOLDER}"
  RMDir "$APPDATA\VST3 Presets\${VENDOR}"
  RMDir "$APPDATA\VST3 Presets"
  Delete "${MENU_FOLDER}\${PRODUCT} manual.lnk"
  RMDir "${MENU_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
