; The Windows installer: per user, no administrator rights, into %LOCALAPPDATA%\Programs\Kolvane.
; tools/package-windows.sh runs makensis with VERSION, STAGE (the folder the zip holds), FILES
; (the uninstaller's list of those files), SIZE_KB, ICON and OUTFILE defined.
;
; Associations: .dff, .txd and .img get "Open with Kolvane" under the user's classes; Kolvane
; becomes the default only for a type that has none yet, or when asked (the component, or /DEFAULTS
; on the command line). The choice a user made in Explorer ("Always use this app") is never
; touched: Windows keeps it apart, and it goes before these. The uninstaller removes the files it installed, its registry entries and
; the associations it added, and keeps the user's exports and settings unless asked.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APP "Kolvane"
!define VENDOR "Thessary Studios"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define CLASSES "Software\Classes"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${VENDOR}, MIT License"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\kolvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; One file type: its class (ProgID) under the user's classes, named in the type's "Open with"
; list; the type's default only where it has none (or it is ours already).
!macro Associate EXT PROGID DESCRIPTION
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\kolvane.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "" "Open with ${APP}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\kolvane.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}" ""
  ; The user's own classes first: not every system merges them into HKCR.
  ReadRegStr $0 HKCU "${CLASSES}\${EXT}" ""
  ${If} $0 == ""
    ReadRegStr $0 HKCR "${EXT}" ""
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "${PROGID}"
    WriteRegStr HKCU "${CLASSES}\${EXT}" "" "${PROGID}"
  ${EndIf}
!macroend

; Takes back what Associate wrote: the default only while it is still ours.
!macro Unassociate EXT PROGID
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegValue HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}\OpenWithProgids"
  ReadRegStr $0 HKCU "${CLASSES}\${EXT}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\${EXT}" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}"
!macroend

; Explorer rereads the classes.
!macro AssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section "${APP}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kolvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Start menu entry" SecStartMenu
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kolvane.exe" "" "$INSTDIR\kolvane.exe" 0
SectionEnd

Section "Open .dff, .txd and .img files with ${APP}" SecAssociate
  !insertmacro Associate ".dff" "Kolvane.Model" "RenderWare model"
  !insertmacro Associate ".txd" "Kolvane.TextureDictionary" "RenderWare texture dictionary"
  !insertmacro Associate ".img" "Kolvane.Archive" "GTA IMG archive"
  !insertmacro AssociationsChanged
SectionEnd

; Asked for: the defaults even where another program has them.
Section /o "Make ${APP} their default program" SecDefaults
  WriteRegStr HKCU "${CLASSES}\.dff" "" "Kolvane.Model"
  WriteRegStr HKCU "${CLASSES}\.txd" "" "Kolvane.TextureDictionary"
  WriteRegStr HKCU "${CLASSES}\.img" "" "Kolvane.Archive"
  !insertmacro AssociationsChanged
SectionEnd

Function .onInit
  ; /DEFAULTS: a scripted install that asks for the defaults.
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/DEFAULTS" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDefaults}
    !insertmacro SelectSection ${SecAssociate}
  ${EndIf}
FunctionEnd

; The defaults name the classes the associations write.
Function .onSelChange
  ${If} ${SectionIsSelected} ${SecDefaults}
    !insertmacro SelectSection ${SecAssociate}
  ${EndIf}
FunctionEnd

; ---- Thumbnails in Explorer ----
; kolvane-thumbnails.dll draws models and dictionaries as Explorer's thumbnails (through
; kolvane-thumbnailer.exe, in a process of its own). Registered for the user alone: its class
; under the user's classes (the DLL, apartment-threaded as Explorer calls it) and the thumbnail
; handler key of .dff and .txd naming that class. A type whose thumbnails another program already
; draws keeps that program, unless Kolvane is made the types' default program (/DEFAULTS). The
; uninstaller takes back exactly these keys, a type's handler only while it is still Kolvane's.
!define THUMBNAIL_CLSID "{E22FAB68-94CA-47DD-A422-B14E66B3B49E}"
!define THUMBNAIL_KEY "ShellEx\{e357fccd-a995-4576-b01f-234630154e96}"
!define THUMBNAIL_DLL "kolvane-thumbnails.dll"

!macro ThumbnailsFor EXT
  ReadRegStr $0 HKCU "${CLASSES}\${EXT}\${THUMBNAIL_KEY}" ""
  ${If} $0 == ""
    ReadRegStr $0 HKCR "${EXT}\${THUMBNAIL_KEY}" ""
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "${THUMBNAIL_CLSID}"
  ${OrIf} ${SectionIsSelected} ${SecDefaults}
    WriteRegStr HKCU "${CLASSES}\${EXT}\${THUMBNAIL_KEY}" "" "${THUMBNAIL_CLSID}"
  ${EndIf}
!macroend

!macro NoThumbnailsFor EXT
  ReadRegStr $0 HKCU "${CLASSES}\${EXT}\${THUMBNAIL_KEY}" ""
  ${If} $0 == "${THUMBNAIL_CLSID}"
    DeleteRegKey HKCU "${CLASSES}\${EXT}\${THUMBNAIL_KEY}"
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}\ShellEx"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}"
!macroend

Section "Thumbnails of models and dictionaries in Explorer" SecThumbnails
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}" "" "${APP} thumbnails"
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}\InprocServer32" "" "$INSTDIR\${THUMBNAIL_DLL}"
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}\InprocServer32" "ThreadingModel" "Apartment"
  !insertmacro ThumbnailsFor ".dff"
  !insertmacro ThumbnailsFor ".txd"
  !insertmacro AssociationsChanged
SectionEnd

; Before the files go: Explorer stops asking once the keys are gone.
Section "-un.Thumbnails in Explorer"
  !insertmacro NoThumbnailsFor ".dff"
  !insertmacro NoThumbnailsFor ".txd"
  DeleteRegKey HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}"
  ; The user's class list itself only when the install made it and nothing else joined it.
  DeleteRegKey /ifempty HKCU "${CLASSES}\CLSID"
  !insertmacro AssociationsChanged
  ; A DLL Explorer still holds cannot be deleted, but it can be moved: out of the programs' folder
  ; into the temporary folder, which Windows clears.
  ClearErrors
  Delete "$INSTDIR\${THUMBNAIL_DLL}"
  ${If} ${Errors}
    GetTempFileName $1
    Delete $1
    Rename "$INSTDIR\${THUMBNAIL_DLL}" $1
  ${EndIf}
SectionEnd
; ---- end of thumbnails in Explorer ----

Section "un.${APP}" UnSecProgram
  SectionIn RO
  !insertmacro Unassociate ".dff" "Kolvane.Model"
  !insertmacro Unassociate ".txd" "Kolvane.TextureDictionary"
  !insertmacro Unassociate ".img" "Kolvane.Archive"
  !insertmacro AssociationsChanged
  Delete "$SMPROGRAMS\${APP}.lnk"
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Left behind when it holds the user's exports.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.My settings, exports and thumbnails" UnSecUserData
  DeleteRegKey HKCU "Software\${VENDOR}\${APP}"
  DeleteRegKey /ifempty HKCU "Software\${VENDOR}"
  RMDir /r "$LOCALAPPDATA\${VENDOR}\${APP}"
  RMDir "$LOCALAPPDATA\${VENDOR}"
  RMDir /r "$INSTDIR\Export"
  RMDir /r "$DOCUMENTS\${APP} Export"
  RMDir "$INSTDIR"
SectionEnd
