; Example: a setup that installs, advertises and unadvertises one package through the
; vxInstallerClient plug-in.
;
;   makensis [-DVX_ANSI | -DVX_AMD64] [-DVX_PLUGINS=<folder with x86-unicode, x86-ansi and amd64-unicode>] vxInstallerClientExample.nsi
;
; It builds from any working folder, with or without -NOCD: from the unpacked package
; (Examples/vxInstallerClient, plug-ins in Plugins, include file in Include), from the
; package unpacked into the NSIS folder, and from the source tree (nsis/examples, with
; the build folder "build" beside it holding Plugins and Include).
; Optional defines:
;   VX_ANSI          build an ANSI installer (Unicode false) calling the ANSI exports
;   VX_AMD64         build a 64-bit installer (Target amd64-unicode) with the 64-bit plug-in
;   VX_PLUGINS       the folder holding x86-unicode, x86-ansi and amd64-unicode; the include
;                    file is taken from Include beside it. An absolute path: makensis reads a
;                    relative one from the script's folder.
;   VX_PACKAGE       the package path (default C:\Packages\VorlaZarevuDemo.msi)
;   VX_IPC           a vxIpc.dll to embed and place beside the plug-in
;   VX_RESULTS_FILE  a file in which each call's result is written as "<export>=<result>"
;   VX_OUTFILE       the installer to write (default vxInstallerClientExample.exe, ...W.exe
;                    for Unicode, ...64.exe for amd64-unicode, beside this script)

!ifdef VX_ANSI
  Unicode false
  !define VX_W ""
  !define VX_TARGET x86-ansi
  !define VX_OUTNAME ""
!else ifdef VX_AMD64
  Target amd64-unicode
  !define VX_W "W"
  !define VX_TARGET amd64-unicode
  !define VX_OUTNAME "64"
!else
  Unicode true
  !define VX_W "W"
  !define VX_TARGET x86-unicode
  !define VX_OUTNAME "W"
!endif
; This script's folder. ${__FILEDIR__} is relative when makensis was given a relative
; path, and then names the folder only from where makensis started; unless told
; otherwise (-NOCD), makensis works in the script's folder, which is then ".".
!if /FileExists "${__FILEDIR__}\${__FILE__}"
  !define VX_HERE "${__FILEDIR__}"
!else
  !define VX_HERE "."
!endif
!ifndef VX_PLUGINS
  !if /FileExists "${VX_HERE}\..\..\Plugins\${VX_TARGET}\vxInstallerClient.dll"
    !define VX_PLUGINS "${VX_HERE}\..\..\Plugins"
  !else
    !define VX_PLUGINS "${VX_HERE}\..\..\build\Plugins"
  !endif
!endif
!if ! /FileExists "${VX_PLUGINS}\${VX_TARGET}\vxInstallerClient.dll"
  !error "no vxInstallerClient.dll in ${VX_PLUGINS}\${VX_TARGET}: give VX_PLUGINS as an absolute path"
!endif
!ifndef VX_PACKAGE
  !define VX_PACKAGE "C:\Packages\VorlaZarevuDemo.msi"
!endif
!ifndef VX_OUTFILE
  !define VX_OUTFILE "${VX_HERE}\vxInstallerClientExample${VX_OUTNAME}.exe"
!endif

; The lines that bring in the plug-in: its folder of the installer's target, and the include
; folder beside it.
!addplugindir /${VX_TARGET} "${VX_PLUGINS}\${VX_TARGET}"
!addincludedir "${VX_PLUGINS}\..\Include"
!include "vxInstallerClient.nsh"

Name "Vorla Zarevu package example"
OutFile "${VX_OUTFILE}"
RequestExecutionLevel user
ShowInstDetails show

!ifdef VX_RESULTS_FILE
  Var results
!endif

!macro Report EXPORT VALUE
  DetailPrint "${EXPORT} returned ${VALUE}"
  !ifdef VX_RESULTS_FILE
    FileWrite $results "${EXPORT}=${VALUE}$\r$\n"
  !endif
!macroend

Section "Package"
  !ifdef VX_RESULTS_FILE
    FileOpen $results "${VX_RESULTS_FILE}" w
  !endif
  !ifdef VX_IPC
    !insertmacro VXInstallerClientEmbedIpc "${VX_IPC}"
  !endif

  !ifdef VX_ANSI
    !insertmacro VXSetupServiceInstallPackage "${VX_PACKAGE}" $0
    !insertmacro Report kp_VXSetupServiceInstallPackage $0
  !else
    !insertmacro VXSetupServiceInstallPackageW "${VX_PACKAGE}" $0
    !insertmacro Report kp_VXSetupServiceInstallPackageW $0
  !endif
  ; These two work in either width.
  !insertmacro VXAdvertisePackage "${VX_PACKAGE}" $1
  !insertmacro Report kp_VXSetupAdvertisePackage${VX_W} $1
  !insertmacro VXUnadvertisePackage "${VX_PACKAGE}" $2
  !insertmacro Report kp_VXSetupUnadvertisePackage${VX_W} $2

  StrCmp $0 ${VX_RESULT_SUCCESS} +2
    DetailPrint "The package was not installed (error $0)."

  !ifdef VX_RESULTS_FILE
    FileClose $results
  !endif
SectionEnd
