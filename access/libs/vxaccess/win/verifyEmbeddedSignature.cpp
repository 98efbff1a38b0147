#include "access/libs/vxaccess/win/verifyEmbeddedSignature.h"
#include "access/libs/vxaccess/win/verifyCertificateTable.h"
#include <wintrust.h>
#include <stddef.h>

namespace {

static_assert(sizeof(IMAGE_DOS_HEADER) == pe::kDosHeaderSize && offsetof(IMAGE_DOS_HEADER, e_lfanew) == pe::kNtHeaderOffset &&
                  sizeof(IMAGE_FILE_HEADER) == pe::kFileHeaderSize &&
                  offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == pe::kOptionalHeaderSizeAt,
              "PE headers");
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == pe::kRvaCount32 &&
                  offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == pe::kDirectories32 &&
                  offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == pe::kRvaCount64 &&
                  offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == pe::kDirectories64,
              "optional headers");
static_assert(IMAGE_DIRECTORY_ENTRY_SECURITY == pe::kSecurityDirectory &&
                  sizeof(IMAGE_DATA_DIRECTORY) == pe::kDirectorySize &&
                  offsetof(WIN_CERTIFICATE, bCertificate) == pe::kCertificateHeaderSize &&
                  WIN_CERT_TYPE_PKCS_SIGNED_DATA == pe::kPkcsSignedData,
              "certificate table");
static_assert(kPeNotFound == ERROR_NOT_FOUND && kPeReadComplete == ERROR_SUCCESS, "results");

// Reads exactly `size` bytes at `offset`; ERROR_NOT_FOUND when the file ends first.
DWORD ReadAt(HANDLE file, DWORD offset, void* into, DWORD size)
{
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD read = 0;
    if (!::ReadFile(file, into, size, &read, &at)) {
        DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? ERROR_NOT_FOUND : error;
    }
    // A short read is still a success for ReadFile, so the count has to show that the file ended
    // within the range.
    return read == size ? ERROR_SUCCESS : ERROR_NOT_FOUND;
}

} // namespace

DWORD ReadEmbeddedSignature(HANDLE file, gbx::UniqueHeapBlock& bytes, DWORD* length)
{
    *length = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    DWORD error = LocateEmbeddedSignature(
        [file](uint32_t at, void* into, uint32_t count) -> uint32_t { return ReadAt(file, at, into, count); }, &offset,
        &size);
    if (error != ERROR_SUCCESS)
        return error;
    bytes.reset(::HeapAlloc(::GetProcessHeap(), 0, size));
    if (!bytes) {
        *length = size;
        return ERROR_OUTOFMEMORY;
    }
    if ((error = ReadAt(file, offset, bytes.get(), size)) != ERROR_SUCCESS) {
        bytes.reset();
        return error;
    }
    *length = size;
    return ERROR_SUCCESS;
}
