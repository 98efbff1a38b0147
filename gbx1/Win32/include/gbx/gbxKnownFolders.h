// The known-folder ids the product asks the shell for. Taking them from uuid.lib would
// link that library's whole table of identifiers (about 40 KB) into every installer.
#pragma once
#include <windows.h>

namespace gbx {

inline constexpr GUID kFolderIdPublic = {0xDFDF76A2, 0xC82A, 0x4D63, {0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85}};
inline constexpr GUID kFolderIdProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};

} // namespace gbx
