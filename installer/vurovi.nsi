; The Windows setup program, vurovi-VERSION-setup.exe, built by scripts/release with makensis:
;   makensis -DVERSION=x.y.z -DFILES=FOLDER -DOUTFILE=PATH installer/vurovi.nsi
; FOLDER holds 32-bit\vkt.exe, 64-bit\vkt.exe, 32-bit\VUROVI.SPI, 64-bit\VUROVI.SPH and
; LICENSE.txt; with -DWIC also 32-bit\vurovi-wic.dll and 64-bit\vurovi-wic.dll, the WIC codec,
; installed and registered for each width the system has.
;
; Per user, without administrator rights, by default (%LOCALAPPDATA%\Programs\vurovi,
; HKCU); for every user with /ALLUSERS (Program Files, HKLM; asks for administrator rights).
; Silent with /S. Options on the command line, for silent installs:
;   /ALLUSERS       for every user
;   /NOPATH         vkt.exe not put on PATH
;   /SPI=FOLDER     VUROVI.SPI copied into a 32-bit viewer's plug-in folder
;   /SPH=FOLDER     VUROVI.SPH copied into a 64-bit viewer's plug-in folder
; The uninstaller, registered in Apps & features, removes every file and key the setup made,
; the copies of the modules included.

Unicode true
SetCompressor /SOLID lzma
SetDateSave off        ; no file times of the build machine inside: the same bytes each build
SetOverwrite on
ManifestDPIAware true
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include WinMessages.nsh
!include StrFunc.nsh
${StrStr}
${UnStrRep}

!define PRODUCT "vurovi"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vurovi"
!define ENVIRONMENT_USER "Environment"
!define ENVIRONMENT_MACHINE "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "vurovi ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\vurovi"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "vurovi"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Installs vkt and the title image modules"
VIAddVersionKey "LegalCopyright" "The vurovi authors (MIT licence)"

Var AllUsers
Var SpiFolder
Var SphFolder

LicenseData "${FILES}\LICENSE.txt"
Page license
Page components
Page directory
PageEx directory
    DirText "Copy VUROVI.SPI (for 32-bit viewers) into this plug-in folder; leave it empty for none." \
            "Plug-in folder of a 32-bit viewer" "Browse..."
    DirVar $SpiFolder
    PageCallbacks SkipUnlessSpi
PageExEnd
PageEx directory
    DirText "Copy VUROVI.SPH (for 64-bit viewers) into this plug-in folder; leave it empty for none." \
            "Plug-in folder of a 64-bit viewer" "Browse..."
    DirVar $SphFolder
    PageCallbacks SkipUnlessSph
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles


Section "vkt.exe (required)" SecVkt
    SectionIn RO
    SetOutPath "$INSTDIR"
    ${If} ${RunningX64}
        File "/oname=vkt.exe" "${FILES}\64-bit\vkt.exe"
    ${Else}
        File "/oname=vkt.exe" "${FILES}\32-bit\vkt.exe"
    ${EndIf}
    File "${FILES}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "vurovi ${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The vurovi authors"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "AllUsers" "$AllUsers"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Put vkt on PATH" SecPath
    ${If} $AllUsers == 1
        ReadRegStr $R0 HKLM "${ENVIRONMENT_MACHINE}" "Path"
    ${Else}
        ReadRegStr $R0 HKCU "${ENVIRONMENT_USER}" "Path"
    ${EndIf}
    ${StrStr} $R1 ";$R0;" ";$INSTDIR;"
    ${If} $R1 == ""
        ${If} $R0 == ""
            StrCpy $R0 "$INSTDIR"
        ${Else}
            StrCpy $R0 "$R0;$INSTDIR"
        ${EndIf}
        ${If} $AllUsers == 1
            WriteRegExpandStr HKLM "${ENVIRONMENT_MACHINE}" "Path" "$R0"
        ${Else}
            WriteRegExpandStr HKCU "${ENVIRONMENT_USER}" "Path" "$R0"
        ${EndIf}
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "OnPath" "1"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
    ${EndIf}
SectionEnd

!ifdef WIC
Section "WIC codec (title images in Windows programs)" SecWic
    ; Each width the system has: 64-bit programs load the 64-bit codec, 32-bit ones the other.
    ; For the user alone it is registered under HKCU (regsvr32 /n /i:user), which needs no
    ; administrator rights; for every user under HKLM.
    StrCpy $R1 "/n /i:user"
    ${If} $AllUsers == 1
        StrCpy $R1 ""
    ${EndIf}
    SetOutPath "$INSTDIR\32-bit"
    File "${FILES}\32-bit\vurovi-wic.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /s $R1 "$INSTDIR\32-bit\vurovi-wic.dll"'
    ${If} ${RunningX64}
        SetOutPath "$INSTDIR\64-bit"
        File "${FILES}\64-bit\vurovi-wic.dll"
        ${DisableX64FSRedirection}
        ExecWait '"$WINDIR\System32\regsvr32.exe" /s $R1 "$INSTDIR\64-bit\vurovi-wic.dll"'
        ${EnableX64FSRedirection}
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Wic" "1"
SectionEnd
!endif

Section /o "Susie plug-ins (VUROVI.SPI, VUROVI.SPH) into viewer folders" SecPlugins
SectionEnd

; The copies are made after the pages have asked for the folders (or /SPI=, /SPH= gave them).
Section "-plug-in copies"
    ${If} $SpiFolder != ""
        SetOutPath "$SpiFolder"
        File "${FILES}\32-bit\VUROVI.SPI"
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "SpiFolder" "$SpiFolder"
    ${EndIf}
    ${If} $SphFolder != ""
        SetOutPath "$SphFolder"
        File "${FILES}\64-bit\VUROVI.SPH"
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "SphFolder" "$SphFolder"
    ${EndIf}
    SetOutPath "$INSTDIR"
SectionEnd

; After the sections: it names them.
Function .onInit
    StrCpy $AllUsers 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
        UserInfo::GetAccountType
        Pop $R1
        ${If} $R1 != "Admin"
            MessageBox MB_ICONSTOP "/ALLUSERS needs administrator rights." /SD IDOK
            SetErrorLevel 740
            Quit
        ${EndIf}
        SetShellVarContext all
        ${If} ${RunningX64}
            StrCpy $INSTDIR "$PROGRAMFILES64\vurovi"
            SetRegView 64
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES\vurovi"
        ${EndIf}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/SPI=" $SpiFolder
    ClearErrors
    ${GetOptions} $R0 "/SPH=" $SphFolder
    ClearErrors
    ${GetOptions} $R0 "/NOPATH" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} 0
    ${EndIf}
FunctionEnd

Function SkipUnlessSpi
    ${IfNot} ${SectionIsSelected} ${SecPlugins}
        Abort
    ${EndIf}
FunctionEnd

Function SkipUnlessSph
    ${IfNot} ${SectionIsSelected} ${SecPlugins}
        Abort
    ${EndIf}
FunctionEnd

; --- uninstaller ---
; The registry root of the install is SHCTX throughout: HKLM after SetShellVarContext all.

Var Root  ; "HKLM" or "HKCU"

; SHCTX: HKLM for an install for every user (SetShellVarContext all), HKCU otherwise.
!macro ReadKey out name
    ReadRegStr ${out} SHCTX "${UNINSTALL_KEY}" "${name}"
!macroend

Function un.onInit
    ; Which install this is: the key beside the uninstaller's folder.
    StrCpy $Root "HKCU"
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 != $INSTDIR
        ${If} ${RunningX64}
            SetRegView 64
        ${EndIf}
        ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $R0 == $INSTDIR
            StrCpy $Root "HKLM"
            SetShellVarContext all
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !insertmacro ReadKey $R0 "Wic"
    ${If} $R0 == "1"
        StrCpy $R1 "/n /i:user"
        ${If} $Root == "HKLM"
            StrCpy $R1 ""
        ${EndIf}
        ExecWait '"$SYSDIR\regsvr32.exe" /s /u $R1 "$INSTDIR\32-bit\vurovi-wic.dll"'
        ${If} ${RunningX64}
            ${DisableX64FSRedirection}
            ExecWait '"$WINDIR\System32\regsvr32.exe" /s /u $R1 "$INSTDIR\64-bit\vurovi-wic.dll"'
            ${EnableX64FSRedirection}
        ${EndIf}
        Delete "$INSTDIR\32-bit\vurovi-wic.dll"
        Delete "$INSTDIR\64-bit\vurovi-wic.dll"
        RMDir "$INSTDIR\32-bit"
        RMDir "$INSTDIR\64-bit"
    ${EndIf}
    !insertmacro ReadKey $R0 "SpiFolder"
    ${If} $R0 != ""
        Delete "$R0\VUROVI.SPI"
    ${EndIf}
    !insertmacro ReadKey $R0 "SphFolder"
    ${If} $R0 != ""
        Delete "$R0\VUROVI.SPH"
    ${EndIf}
    !insertmacro ReadKey $R0 "OnPath"
    ${If} $R0 == "1"
        ${If} $Root == "HKLM"
            ReadRegStr $R1 HKLM "${ENVIRONMENT_MACHINE}" "Path"
        ${Else}
            ReadRegStr $R1 HKCU "${ENVIRONMENT_USER}" "Path"
        ${EndIf}
        ; The folder is taken out wherever it stands in the list.
        ${UnStrRep} $R1 ";$R1;" ";$INSTDIR;" ";"
        StrCpy $R1 $R1 "" 1   ; the ';' put in front
        StrCpy $R1 $R1 -1     ; the ';' put behind
        ${If} $Root == "HKLM"
            WriteRegExpandStr HKLM "${ENVIRONMENT_MACHINE}" "Path" "$R1"
        ${ElseIf} $R1 == ""
            DeleteRegValue HKCU "${ENVIRONMENT_USER}" "Path"
        ${Else}
            WriteRegExpandStr HKCU "${ENVIRONMENT_USER}" "Path" "$R1"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
    ${EndIf}
    Delete "$INSTDIR\vkt.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
