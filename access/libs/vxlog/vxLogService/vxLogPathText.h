// Bounded handling of path texts held in 260-byte buffers. Paths read from the shared
// settings block may lack their terminator (any process may write the block), so they
// are only ever copied through these helpers. No system call here, so that they build
// and are fuzzed natively as well: what the code page says comes from VXLogIsLeadByte
// and WidenPath, which the library's Windows side defines (vxLogPathCodePage.cpp).
#pragma once
#include "gbx1/Win32/include/gbx/gbxPath.h"
#include <cstddef>

constexpr size_t kLogPathSize = gbx::kPathUnits;   // 259 characters and the terminator

// The byte starts a double-byte character in the system's ANSI code page
// (IsDBCSLeadByte; defined by the library's Windows side).
bool VXLogIsLeadByte(unsigned char byte);

// Copies at most destinationSize - 1 bytes and always terminates; false when cut.
bool CopyPathText(char* destination, size_t destinationSize, const char* source,
                  size_t sourceSize = static_cast<size_t>(-1));
// The last separator, skipping trail bytes of double-byte characters; null if none.
char* FindLastSeparator(char* text, char separator);
const char* FindLastSeparator(const char* text, char separator);
// The next separator at or after text, multibyte-aware; null if none.
char* FindNextSeparator(char* text, char separator);
// Cuts the copy of path in destination at its last '\', or else its last '/'; false when
// there is none, or the path or its folder does not fit.
bool CopyFolderPart(const char* path, char* destination, size_t size, bool slashToo);
// The path in UTF-16, converted as the system converts the text of its ANSI calls;
// false (and empty) when there is none or it does not fit.
bool WidenPath(const char* path, wchar_t (&wide)[kLogPathSize]);
// Copies a UTF-16 path; false (and empty) when there is none or it does not fit: a cut
// path names another file.
bool CopyWidePath(wchar_t (&destination)[kLogPathSize], const wchar_t* source);
