// Where a PE file keeps its embedded Authenticode signature: the PKCS #7 signed data of
// the first entry of its certificate table. The file lies in a folder the user can write
// to, so every offset and length it holds is checked against what can be read. The file
// is read through the caller's reader and nothing else, so that this builds and is
// fuzzed natively as well.
#pragma once
#include <cstdint>
#include <cstring>

// What a reader and the search answer: 0 found (ERROR_SUCCESS), ERROR_NOT_FOUND when the
// file ends first or carries no embedded signature, else the reader's own error.
constexpr uint32_t kPeReadComplete = 0;
constexpr uint32_t kPeNotFound = 1168;

// The layout this reads, as the platform's headers give it.
namespace pe {
constexpr uint32_t kDosHeaderSize = 64;            // IMAGE_DOS_HEADER
constexpr uint32_t kNtHeaderOffset = 0x3C;         // e_lfanew
constexpr uint32_t kFileHeaderSize = 20;           // IMAGE_FILE_HEADER
constexpr uint32_t kOptionalHeaderSizeAt = 16;     // SizeOfOptionalHeader, in the file header
constexpr uint32_t kRvaCount32 = 92;               // NumberOfRvaAndSizes of IMAGE_OPTIONAL_HEADER32
constexpr uint32_t kDirectories32 = 96;            // DataDirectory of IMAGE_OPTIONAL_HEADER32
constexpr uint32_t kRvaCount64 = 108;              // ... of IMAGE_OPTIONAL_HEADER64
constexpr uint32_t kDirectories64 = 112;
constexpr uint32_t kSecurityDirectory = 4;         // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr uint32_t kDirectorySize = 8;             // IMAGE_DATA_DIRECTORY
constexpr uint32_t kCertificateHeaderSize = 8;     // WIN_CERTIFICATE without its data
constexpr uint16_t kPkcsSignedData = 2;            // WIN_CERT_TYPE_PKCS_SIGNED_DATA
// No real signature table comes near this; a larger claim is not believed.
constexpr uint32_t kMaxSignatureBytes = 4u << 20;

// The file's numbers are little-endian, as are the machines this runs on.
template <typename T>
T Read(const unsigned char* p)
{
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}
} // namespace pe

// The file offset and length of the signed data; kPeNotFound, or the reader's error.
// `readAt(offset, into, size)` reads exactly size bytes at offset of the file.
template <typename ReadAt>
uint32_t LocateEmbeddedSignature(ReadAt readAt, uint32_t* offset, uint32_t* length)
{
    using pe::Read;
    *offset = 0;
    *length = 0;
    unsigned char dos[pe::kDosHeaderSize];
    uint32_t error = readAt(0, dos, sizeof dos);
    if (error != kPeReadComplete)
        return error;
    const int32_t ntAt = Read<int32_t>(dos + pe::kNtHeaderOffset);
    if (Read<uint16_t>(dos) != 0x5A4D || ntAt < 0)   // "MZ"
        return kPeNotFound;

    // Signature, file header and the magic at the start of the optional header.
    const uint32_t nt = static_cast<uint32_t>(ntAt);
    unsigned char head[4 + pe::kFileHeaderSize + 2];
    if ((error = readAt(nt, head, sizeof head)) != kPeReadComplete)
        return error;
    if (Read<uint32_t>(head) != 0x00004550)   // "PE\0\0"
        return kPeNotFound;
    const uint32_t optional = nt + 4 + pe::kFileHeaderSize;
    const uint32_t optionalSize = Read<uint16_t>(head + 4 + pe::kOptionalHeaderSizeAt);
    const uint16_t magic = Read<uint16_t>(head + 4 + pe::kFileHeaderSize);
    uint32_t countOffset;
    uint32_t directoriesOffset;
    if (magic == 0x10B) {
        countOffset = pe::kRvaCount32;
        directoriesOffset = pe::kDirectories32;
    } else if (magic == 0x20B) {
        countOffset = pe::kRvaCount64;
        directoriesOffset = pe::kDirectories64;
    } else {
        return kPeNotFound;
    }
    unsigned char count[4];
    if ((error = readAt(optional + countOffset, count, sizeof count)) != kPeReadComplete)
        return error;
    if (Read<uint32_t>(count) <= pe::kSecurityDirectory ||
        optionalSize < directoriesOffset + (pe::kSecurityDirectory + 1) * pe::kDirectorySize)
        return kPeNotFound;
    unsigned char table[pe::kDirectorySize];
    if ((error = readAt(optional + directoriesOffset + pe::kSecurityDirectory * pe::kDirectorySize, table,
                        sizeof table)) != kPeReadComplete)
        return error;
    // The security directory holds a file offset, not an address.
    const uint32_t tableAt = Read<uint32_t>(table);
    const uint32_t tableSize = Read<uint32_t>(table + 4);
    if (tableAt == 0 || tableSize < pe::kCertificateHeaderSize)
        return kPeNotFound;
    unsigned char entry[pe::kCertificateHeaderSize];
    if ((error = readAt(tableAt, entry, sizeof entry)) != kPeReadComplete)
        return error;
    const uint32_t entryLength = Read<uint32_t>(entry);
    if (Read<uint16_t>(entry + 6) != pe::kPkcsSignedData || entryLength <= sizeof entry || entryLength > tableSize ||
        entryLength > pe::kMaxSignatureBytes || tableAt > UINT32_MAX - entryLength)
        return kPeNotFound;
    *offset = tableAt + sizeof entry;
    *length = entryLength - sizeof entry;
    return kPeReadComplete;
}
