; vxInstallerClient.nsh - calls of the vxInstallerClient plug-in.
;
; Add the plug-in folder and this file to a setup script:
;
;   !addplugindir /x86-unicode "<plug-ins>\x86-unicode"   ; Unicode true (the default)
;   !addplugindir /x86-ansi    "<plug-ins>\x86-ansi"      ; Unicode false
;   !include "vxInstallerClient.nsh"
;
; Each macro pushes the package path, calls one export and pops its result into the
; variable given. The result is decimal text: 0 is success. A call never aborts the
; setup and never shows a message; it always leaves the stack as it found it.
; A path is used up to its first 259 characters; the ANSI forms read it in the
; system's ANSI code page. Details of every call are in the product's client log.
;
; Unicode installers (Unicode true) use the macros ending in W; ANSI installers
; (Unicode false) the others. Using a macro of the other width stops the build.

!ifndef VX_INSTALLER_CLIENT_NSH
!define VX_INSTALLER_CLIENT_NSH

!macro _VXInstallerClientCall EXPORT WIDE PATH RESULT
  !ifdef NSIS_UNICODE
    !if "${WIDE}" != "W"
      !error "vxInstallerClient::${EXPORT} reads 8-bit text: use its W form in a Unicode installer"
    !endif
  !else
    !if "${WIDE}" == "W"
      !error "vxInstallerClient::${EXPORT} reads UTF-16 text: use its ANSI form in an installer with Unicode false"
    !endif
  !endif
  Push "${PATH}"
  vxInstallerClient::${EXPORT}
  Pop ${RESULT}
!macroend

; Installs a package through the product's installer service.
; RESULT: 0 success; 1 installer service not reachable; otherwise the service's error
; (the low 16 bits of its status, e.g. 1603).
!macro VXSetupServiceInstallPackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupServiceInstallPackageW W "${PATH}" ${RESULT}
!macroend

; Installs a package through the legacy setup service (ANSI installers only; the W
; form above goes to the installer service instead, there is no wide way to the
; legacy setup service).
; RESULT: 0 accepted; -1 setup service not reachable or gave no answer; otherwise the
; setup service's own error code.
!macro VXSetupServiceInstallPackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupServiceInstallPackage A "${PATH}" ${RESULT}
!macroend

; Advertises a package through the installer service.
; RESULT: 0 success; 1 installer service not reachable; otherwise the service's error.
!macro VXSetupAdvertisePackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupAdvertisePackageW W "${PATH}" ${RESULT}
!macroend
!macro VXSetupAdvertisePackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupAdvertisePackage A "${PATH}" ${RESULT}
!macroend

; Unadvertises a package through the installer service.
; RESULT: 0 success; -1 installer service not reachable; otherwise the service's error.
!macro VXSetupUnadvertisePackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupUnadvertisePackageW W "${PATH}" ${RESULT}
!macroend
!macro VXSetupUnadvertisePackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupUnadvertisePackage A "${PATH}" ${RESULT}
!macroend

; Ships vxIpc.dll inside the installer and places it beside the plug-in when the setup
; runs, so that the installer service can be reached through it when the access
; service cannot. FILE is the vxIpc.dll to embed (a path on the build machine).
; Insert it before the first call of the plug-in.
!macro VXInstallerClientEmbedIpc FILE
  InitPluginsDir
  File "/oname=$PLUGINSDIR\vxIpc.dll" "${FILE}"
!macroend

!endif ; VX_INSTALLER_CLIENT_NSH
