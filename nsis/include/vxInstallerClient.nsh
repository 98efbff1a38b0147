; vxInstallerClient.nsh - calls of the vxInstallerClient plug-in.
;
; With the package unpacked into the NSIS folder (its Plugins and Include folders beside
; NSIS's own), a setup script needs only:
;
;   !include "vxInstallerClient.nsh"
;
; Unpacked anywhere else, add the two folders first:
;
;   !addplugindir /x86-unicode "<package>\Plugins\x86-unicode"   ; Unicode true (the default)
;   !addplugindir /x86-ansi    "<package>\Plugins\x86-ansi"      ; Unicode false
;   !addplugindir /amd64-unicode "<package>\Plugins\amd64-unicode"   ; Target amd64-unicode
;   !addincludedir "<package>\Include"
;
; Each macro pushes the package path, calls one export and pops its result into the
; variable given. The result is decimal text: 0 is success (see the VX_RESULT_* names
; below). A call never aborts the setup and never shows a message; it always leaves
; the stack as it found it. A path longer than its service takes (259 characters; 129
; for the legacy setup service) is refused with 206 and sent nowhere. The ANSI forms
; read the path in the system's ANSI code page. Details of every call are in the
; product's client log.
;
; VXAdvertisePackage and VXUnadvertisePackage pick the width from the script's own
; Unicode setting. The install macros stay apart: they reach different services.
; The width-specific macros end in W (Unicode true) or not (Unicode false); a macro of
; the other width stops the build.

!ifndef VX_INSTALLER_CLIENT_NSH
!define VX_INSTALLER_CLIENT_NSH

; Results, as pushed (compare with StrCmp or IntCmp).
!define VX_RESULT_SUCCESS "0"
; No installer-service instance: install and advertise push 1, unadvertise -1.
!define VX_RESULT_NO_SERVICE "1"
!define VX_RESULT_UNADVERTISE_NO_SERVICE "-1"
; The path does not fit what carries it to the service (ERROR_FILENAME_EXCED_RANGE).
!define VX_RESULT_PATH_TOO_LONG "206"
; Legacy setup service: the pipe call failed on both attempts, or the answer was empty.
!define VX_RESULT_PIPE_FAILED "-1"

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

; Installs a package through the product's INSTALLER SERVICE (Unicode installers).
; RESULT: 0 success; 1 installer service not reachable; 206 path too long; otherwise
; the service's error: the low 16 bits of its status (e.g. 1603), or the whole status
; as a negative number when those bits are 0.
!macro VXSetupServiceInstallPackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupServiceInstallPackageW W "${PATH}" ${RESULT}
!macroend

; Installs a package through the LEGACY SETUP SERVICE, the pipe of the Windows service
; "VorlaSetupService" (ANSI installers only; the W form above goes to the installer
; service instead, there is no wide way to the legacy setup service).
; RESULT: 0 accepted; -1 setup service not reachable or gave no answer; 206 path longer
; than 129 characters; otherwise the setup service's own error code.
!macro VXSetupServiceInstallPackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupServiceInstallPackage A "${PATH}" ${RESULT}
!macroend

; Advertises a package through the installer service.
; RESULT: 0 success; 1 installer service not reachable; 206 path too long; otherwise
; the service's error (as for the install).
!macro VXSetupAdvertisePackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupAdvertisePackageW W "${PATH}" ${RESULT}
!macroend
!macro VXSetupAdvertisePackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupAdvertisePackage A "${PATH}" ${RESULT}
!macroend

; Unadvertises a package through the installer service.
; RESULT: 0 success; -1 installer service not reachable; 206 path too long; otherwise
; the service's error (as for the install).
!macro VXSetupUnadvertisePackageW PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupUnadvertisePackageW W "${PATH}" ${RESULT}
!macroend
!macro VXSetupUnadvertisePackage PATH RESULT
  !insertmacro _VXInstallerClientCall kp_VXSetupUnadvertisePackage A "${PATH}" ${RESULT}
!macroend

; Advertise and unadvertise in the width of the script's own Unicode setting.
!macro VXAdvertisePackage PATH RESULT
  !ifdef NSIS_UNICODE
    !insertmacro VXSetupAdvertisePackageW "${PATH}" ${RESULT}
  !else
    !insertmacro VXSetupAdvertisePackage "${PATH}" ${RESULT}
  !endif
!macroend
!macro VXUnadvertisePackage PATH RESULT
  !ifdef NSIS_UNICODE
    !insertmacro VXSetupUnadvertisePackageW "${PATH}" ${RESULT}
  !else
    !insertmacro VXSetupUnadvertisePackage "${PATH}" ${RESULT}
  !endif
!macroend

; Ships vxIpc.dll inside the installer and places it beside the plug-in when the setup
; runs, so that the installer service can be reached through it when the access
; service cannot. FILE is the product's vxIpc.dll to embed (a path on the build
; machine). It is made of instructions: insert it inside a section or function, before
; the first call of the plug-in (for example at the top of the first section).
!macro VXInstallerClientEmbedIpc FILE
  InitPluginsDir
  File "/oname=$PLUGINSDIR\vxIpc.dll" "${FILE}"
!macroend

!endif ; VX_INSTALLER_CLIENT_NSH
