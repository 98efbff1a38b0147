// mingw-w64's unknwn.h declares the IUnknown proxies (rpcrt4) only for C++; widl's C proxy
// tables name them, so they are declared here for the C build of the proxy/stub code.
#pragma once
#include <unknwn.h>
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);
