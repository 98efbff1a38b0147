; Example: a setup that installs, advertises and unadvertises one package through the
; vxInstallerClient plug-in.
;
;   makensis [-DVX_PLUGINS=<folder with x86-unicode, x86-ansi and amd64-unicode>] vxInstallerClientExample.nsi
;
; It runs from the source tree (nsis/examples, plug-ins in build/Plugins) and from the
; unpacked package (Examples/vxInstallerClient, plug-ins in Plugins).
; Optional defines:
;   VX_ANSI          build an ANSI installer (Unicode false) calling the ANSI exports
;   VX_AMD64         build a 64-bit installer (Target amd64-unicode) with the 64-bit plug-in
;   VX_PACKAGE       the package path (default C:\Packages\VorlaZarevuDemo.msi)
;   VX_IPC           a vxIpc.dll to embed and place beside the plug-in
;   VX_RESULTS_FILE  a file in which each call's result is written as "<export>=<result>"
;   VX_OUTFILE       the installer to write

!ifdef VX_ANSI
  Unicode false
  !define VX_W ""
  !define VX_TARGET x86-ansi
!else ifdef VX_AMD64
  Target amd64-unicode
  !define VX_W "W"
  !define VX_TARGET amd64-unicode
!else
  Unicode true
  !define VX_W "W"
  !define VX_TARGET x86-unicode
!endif
!ifndef VX_PLUGINS
  !if /FileExists "${__FILEDIR__}\..\..\Plugins\x86-unicode\vxInstallerClient.dll"
    !define VX_PLUGINS "${__FILEDIR__}\..\..\Plugins"
  !else
    !define VX_PLUGINS "${__FILEDIR__}\..\..\build\Plugins"
  !endif
!endif
!ifndef VX_PACKAGE
  !define VX_PACKAGE "C:\Packages\VorlaZarevuDemo.msi"
!endif
!ifndef VX_OUTFILE
  !define VX_OUTFILE "vxInstallerClientExample${VX_W}.exe"
!endif

; The two lines that bring in the plug-in: the folder of the installer's target.
!addplugindir /${VX_TARGET} "${VX_PLUGINS}\${VX_TARGET}"
!addincludedir "${__FILEDIR__}\..\include"      ; the source tree
!addincludedir "${__FILEDIR__}\..\..\Include"   ; the package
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
