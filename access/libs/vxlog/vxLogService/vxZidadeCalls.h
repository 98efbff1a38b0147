// The system calls of the guarded file operations that a test may replace: reparse
// points cannot be produced under every platform the tests run on.
#pragma once
#include <windows.h>

struct ZidadeFileCalls {
    decltype(&::FindFirstFileA) findFirstFile = ::FindFirstFileA;
    decltype(&::FindFirstFileW) findFirstFileW = ::FindFirstFileW;   // paths in UTF-16
    // Asked before a search: only a reparse point needs the search for its tag.
    decltype(&::GetFileAttributesA) getFileAttributes = ::GetFileAttributesA;
    decltype(&::GetFileAttributesW) getFileAttributesW = ::GetFileAttributesW;
    decltype(&::CreateFileA) createFileForReparse = ::CreateFileA;   // reparse removal only
    decltype(&::DeviceIoControl) deviceIoControl = ::DeviceIoControl;
    decltype(&::DeleteFileA) deleteFile = ::DeleteFileA;
};

extern ZidadeFileCalls g_zidadeCalls;
