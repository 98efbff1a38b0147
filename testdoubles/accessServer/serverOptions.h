// What the out-of-process access service double answers, read from its command line and
// from an options file (one "name=value" line per option, the names of the command line
// without the leading dashes).
#pragma once
#include <windows.h>
#include <string>

struct ServerOptions {
    std::string mode;          // "serve", "stop" or "wait"
    std::string readyFile;     // written once the factory is registered: "pid=<n>"
    std::string recordFile;    // every call received, one line each (UTF-8)
    DWORD timeoutMs = 30000;   // serve: lifetime; stop: wait for its end; wait: for the ready file
    HRESULT getService = S_OK;
    HRESULT createInstance = S_OK;    // for "InstallerService"
    bool pluginLacksInterface = false;
    bool notAFactory = false;
    HRESULT install = S_OK, advertise = S_OK, unadvertise = S_OK, uninstall = S_OK, exec = S_OK;
    // The server ends abruptly, as a crashed service, once the client has released the
    // N-th installer service it was handed (0: never).
    long endAfter = 0;
};

// False with a message on a bad option.
bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error);
