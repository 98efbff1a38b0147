// The plug-in's exports reach only part of the library, and the linker drops what nothing
// reaches. This file reaches every operation that the product's other processes may call,
// so that a DLL built with it shows what the plug-in weighs with every part of the library
// in it. It is linked into that measuring DLL only, never into the one that ships.
#include <vxlog/vxLog.h>
#include <vxlog/vxLogConnections.h>
#include <vxlog/vxLogEntryPoints.h>
#include <vxlog/vxLogBanner.h>
#include <vxlog/vxOsVersion.h>
#include <vxlog/vxCustomLog.h>
#include <vxlog/vxLogCrash.h>
#include <vxlog/vxLogDriverTrace.h>
#include <vxaccess/vxAccessService.h>
#include <vxaccess/vxHostServices.h>
#include <vxaccess/vxVerify.h>
#include <gbx/Win/gbxWinVersion.h>
#include <gbx/os_bodies.h>
#include <gbx/os_implementation.h>
#include <gbx/gbxWipedBuffer.h>

namespace {

// A class has no single address that the table below could hold, so this function creates one
// object of each class and calls some of its members. Its own address is in the table, which keeps
// the body in the link together with every constructor, destructor and member the body refers to.
// Nothing in this file calls it, so the arguments only have to compile.
void UseClasses(const char* name)
{
    VXCustomLog log(name, true);
    // Creating the log object does not refer to Write, so the member is called by name to bring it
    // in.
    log.Write(__FILE__, __LINE__, "%s", name);
    // The object is wanted for its constructor alone; the cast after it only keeps the compiler
    // from warning about an unused variable.
    OsVersionInfo version;
    (void)version;
    os_named_event event(name);
    os_named_mutex mutex(name);
    WipedBuffer buffer(name, 4);
    // A member of its own beside the constructor, so it needs its own call to be counted.
    buffer.assign(name, 2);
    gbxUnavailableResourceException failure(name);
    // Stays last: if the compiler can see that this call does not return, it may drop the
    // statements after it, and what they refer to would then be missing from the measured size.
    gbxThrow(failure, __LINE__, __FILE__);
}

// Gives the version check an ordinary function with an address, whether or not the call inside is
// expanded inline.
bool Windows11() { return IsWindows11OrHigher(); }

} // namespace

// The export makes this array a root for the linker: each address in it keeps that function, and
// all the function reaches, in the DLL. extern is needed because a const array at namespace scope
// is otherwise private to its source file, and "C" keeps the plain name that the size test passes
// to GetProcAddress. An operation added to the library counts in the measurement only once it is
// reached from here. A name with several overloads would not compile in such a cast without first
// choosing one.
extern "C" __declspec(dllexport) const void* const vxEveryPart[] = {
    reinterpret_cast<const void*>(&UseClasses),
    reinterpret_cast<const void*>(&Windows11),
    reinterpret_cast<const void*>(&VXLogBanner),
    reinterpret_cast<const void*>(&OsName),
    reinterpret_cast<const void*>(&IsWow64ProcessCached),
    reinterpret_cast<const void*>(&IsNativeArm64Cached),
    reinterpret_cast<const void*>(&IsWindows11OrLaterCached),
    reinterpret_cast<const void*>(&VXCustomLogWrite),
    reinterpret_cast<const void*>(&VXCustomLogPrint),
    reinterpret_cast<const void*>(&VXLogEvent),
    reinterpret_cast<const void*>(&RotateCustomLog),
    reinterpret_cast<const void*>(&GetFolderPrefix),
    reinterpret_cast<const void*>(&VXLog_EnableMiniDump),
    reinterpret_cast<const void*>(&VXLog_EnableVorlaMiniDump),
    reinterpret_cast<const void*>(&VXLog_RegisterCrashCallback),
    reinterpret_cast<const void*>(&VXLog_RemoveCrashFilter),
    reinterpret_cast<const void*>(&VXLog_GetDumpPath),
    reinterpret_cast<const void*>(&VXLog_EnableDriverLogging),
    reinterpret_cast<const void*>(&VXLog_GetDriverLogging),
    reinterpret_cast<const void*>(&StartDriverLogging),
    reinterpret_cast<const void*>(&StopDriverLogging),
    reinterpret_cast<const void*>(&StartEventTracingForDriver),
    reinterpret_cast<const void*>(&StopEventTracingForDriver),
    reinterpret_cast<const void*>(&RemoveAndRenameEtlFiles),
    reinterpret_cast<const void*>(&FindFileAndDoOperation),
    reinterpret_cast<const void*>(&LaunchApplication),
    reinterpret_cast<const void*>(&VXLog_Write),
    reinterpret_cast<const void*>(&VXLog_WriteByLevelName),
    reinterpret_cast<const void*>(&VXLog_HexDump),
    reinterpret_cast<const void*>(&VXLog_SetOutputCallback),
    reinterpret_cast<const void*>(&VXLog_Format),
    reinterpret_cast<const void*>(&VXLog_FormatChecked),
    reinterpret_cast<const void*>(&VXLog_InitModule),
    reinterpret_cast<const void*>(&VXLog_EnableServiceMode),
    reinterpret_cast<const void*>(&VXLog_IsServiceMode),
    reinterpret_cast<const void*>(&VXLog_InitWithFile),
    reinterpret_cast<const void*>(&VXLog_ReleasePrivate),
    reinterpret_cast<const void*>(&VXLog_Flush),
    reinterpret_cast<const void*>(&VXLog_GetLevel),
    reinterpret_cast<const void*>(&VXLog_SetLevel),
    reinterpret_cast<const void*>(&VXLog_SetLogSize),
    reinterpret_cast<const void*>(&VXLog_GetLogPath),
    reinterpret_cast<const void*>(&VXLog_GetLogPaths),
    reinterpret_cast<const void*>(&VXLog_SetDefaultLogPath),
    reinterpret_cast<const void*>(&VXLogAddConnection),
    reinterpret_cast<const void*>(&VXLogSetConnectionTag),
    reinterpret_cast<const void*>(&VXLogRemoveConnection),
    reinterpret_cast<const void*>(&VXLogClearConnections),
    reinterpret_cast<const void*>(&VXLogConnectionCount),
    reinterpret_cast<const void*>(&GetVXAccessService),
    reinterpret_cast<const void*>(&ServiceCreatePlugin),
    reinterpret_cast<const void*>(&DisconnectServiceObject),
    reinterpret_cast<const void*>(&ServiceCreateWorkQueue),
    reinterpret_cast<const void*>(&ServiceCreateNoLogWorkQueue),
    reinterpret_cast<const void*>(&ServiceCreateBoundedWorkQueue),
    reinterpret_cast<const void*>(&os_getUserSid),
    reinterpret_cast<const void*>(&os_getServiceInstanceName),
    reinterpret_cast<const void*>(&os_isServiceInstanceRunning),
    reinterpret_cast<const void*>(&os_hasNoUserSwitch),
    reinterpret_cast<const void*>(&os_getAccessIniPath),
    reinterpret_cast<const void*>(&os_startPlugin),
    reinterpret_cast<const void*>(&os_loadLibrary),
    reinterpret_cast<const void*>(&os_getModuleFolder),
    reinterpret_cast<const void*>(&os_getProcessExport),
    reinterpret_cast<const void*>(&os_getProcAddress),
    reinterpret_cast<const void*>(&os_freeLibrary),
    reinterpret_cast<const void*>(&os_startAccessService),
    reinterpret_cast<const void*>(&os_stopAccessService),
    reinterpret_cast<const void*>(&os_stopUserAccessService),
    reinterpret_cast<const void*>(&os_waitForProcessExit),
    reinterpret_cast<const void*>(&vxVerifySignature),
    reinterpret_cast<const void*>(&vxHttpVerifyFile),
};
