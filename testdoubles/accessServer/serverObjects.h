// The access service's objects as the out-of-process double serves them, built on the
// declarations that widl makes from vxServiceInterfaces.idl: the factory registered in
// the running object table, the service, and the installer service it hands out.
#pragma once
#include "vxServiceInterfacesIdl.h"
#include "testdoubles/accessServer/serverOptions.h"

// Called when the client has released the installer service that ends the server
// (ServerOptions::endAfter).
using EndHandler = void (*)();

// One reference; the options must outlive the object.
IUnknown* NewServerFactory(const ServerOptions& options, EndHandler onEnd);

// Objects still alive.
long LiveServerObjects();
