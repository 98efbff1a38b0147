/*
 * Walks a PE file from its DOS header through the NT headers to the security directory and copies
 * out the signed data of the first certificate entry. Each read names its own file offset, and
 * values that lead to the next read are tested first. A malformed structure or a file that ends
 * too soon counts as no signature, while a failing read keeps its own error.
 */
#include "access/libs/vxaccess/win/verifyEmbeddedSignature.h"
#include <wintrust.h>
#include <stddef.h>

namespace {

// No real signature table comes near this; a larger claim is not believed.
constexpr DWORD kMaxSignatureBytes = 4u << 20;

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
    IMAGE_DOS_HEADER dos;
    DWORD error = ReadAt(file, 0, &dos, sizeof dos);
    if (error != ERROR_SUCCESS)
        return error;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
        return ERROR_NOT_FOUND;

    // Signature, file header and the start of the optional header.
    const DWORD nt = static_cast<DWORD>(dos.e_lfanew);
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER file;
        WORD magic;
    } head;
    if ((error = ReadAt(file, nt, &head, sizeof head)) != ERROR_SUCCESS)
        return error;
    if (head.signature != IMAGE_NT_SIGNATURE)
        return ERROR_NOT_FOUND;
    // With nt = 128 the optional header starts at 152. In a 32-bit image the directories begin 96
    // bytes further, and the security entry, index 4 of 8 bytes each, lies at 152 + 96 + 32 = 280.
    const DWORD optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    DWORD countOffset;
    DWORD directoriesOffset;
    if (head.magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        countOffset = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
        directoriesOffset = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    } else if (head.magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        countOffset = offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
        directoriesOffset = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    } else {
        return ERROR_NOT_FOUND;
    }
    DWORD count = 0;
    if ((error = ReadAt(file, optional + countOffset, &count, sizeof count)) != ERROR_SUCCESS)
        return error;
    // Both have to cover the security entry: the count must be at least 5, and a 32-bit image's
    // optional header at least 96 + 5 * 8 = 136 bytes long.
    if (count <= IMAGE_DIRECTORY_ENTRY_SECURITY ||
        head.file.SizeOfOptionalHeader < directoriesOffset + (IMAGE_DIRECTORY_ENTRY_SECURITY + 1) * sizeof(IMAGE_DATA_DIRECTORY))
        return ERROR_NOT_FOUND;
    IMAGE_DATA_DIRECTORY table;
    if ((error = ReadAt(file, optional + directoriesOffset + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof table, &table,
                        sizeof table)) != ERROR_SUCCESS)
        return error;
    // The security directory holds a file offset, not an address.
    struct {
        DWORD length;
        WORD revision;
        WORD type;
    } entry;
    if (table.VirtualAddress == 0 || table.Size < sizeof entry)
        return ERROR_NOT_FOUND;
    if ((error = ReadAt(file, table.VirtualAddress, &entry, sizeof entry)) != ERROR_SUCCESS)
        return error;
    // The length includes the 8-byte entry header, so 1032 leaves 1024 bytes of data. The last
    // test keeps the data's offset from wrapping past 32 bits.
    if (entry.type != WIN_CERT_TYPE_PKCS_SIGNED_DATA || entry.length <= sizeof entry || entry.length > table.Size ||
        entry.length > kMaxSignatureBytes || table.VirtualAddress > MAXDWORD - entry.length)
        return ERROR_NOT_FOUND;
    const DWORD size = entry.length - sizeof entry;
    bytes.reset(::HeapAlloc(::GetProcessHeap(), 0, size));
    // The length reports the size that could not be allocated, which ReadSignerName logs.
    if (!bytes) {
        *length = size;
        return ERROR_OUTOFMEMORY;
    }
    if ((error = ReadAt(file, table.VirtualAddress + sizeof entry, bytes.get(), size)) != ERROR_SUCCESS) {
        // Partly read bytes are not handed out; the length is still 0.
        bytes.reset();
        return error;
    }
    *length = size;
    return ERROR_SUCCESS;
}
